// What becomes of the state an earlier version kept in a shared SDS folder.
#include "serve/state_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "serve/sequence_journal.h"
#include "serve/sequence_state.h"

namespace kuvo::serve {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFiles[] = {"seedlink.journal.1", "seedlink.journal", "seedlink.state"};

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Moves a file, by copying where the folders are on different file systems.
bool Move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return false;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && fs::remove(from, ec);
}

std::string Names(const std::set<std::string>& stations) {
  std::string text;
  for (const std::string& s : stations) text += (text.empty() ? "" : ", ") + s;
  return text;
}

}  // namespace

std::string TakeOldState(const fs::path& oldDir, const fs::path& dir, const std::string& station,
                         int64_t& floor) {
  std::error_code ec;
  if (oldDir.empty() || fs::equivalent(oldDir, dir, ec)) return {};
  const auto hasState = [](const fs::path& d) {
    return Exists(d / "seedlink.state") || Exists(d / "seedlink.journal");
  };
  if (hasState(dir) || !hasState(oldDir)) return {};

  // Two stations that start together: the second looks once the first has decided (and may
  // find the files gone with it).
  const fs::path lockFile =
      Exists(oldDir / "seedlink.state") ? oldDir / "seedlink.state" : oldDir / "seedlink.journal";
  const int lock = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock};
  // A server that still uses the old place (given it as its state folder) holds it for good.
  bool held = lock < 0;
  for (int attempt = 0; !held && ::flock(lock, LOCK_EX | LOCK_NB) != 0; ++attempt) {
    if (attempt == 25) held = true;
    ::usleep(20'000);
  }
  if (hasState(dir) || !hasState(oldDir)) return {};

  int64_t reached = 0;
  {
    std::ifstream in(oldDir / "seedlink.state", std::ios::binary);
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    reached = ParseStateText(text).value_or(0);
  }
  std::set<std::string> stations;
  {
    SequenceJournal old(oldDir);
    old.Open(false);
    old.ForEach(0, kMaxOrdinal, [&](const JournalEntry& e) {
      if (stations.size() < 16) stations.insert(e.Code.Network + "." + e.Code.Station);
    });
    reached = std::max(reached, old.End());
  }
  const std::string where = oldDir.string();
  if (!held && !station.empty() && stations == std::set<std::string>{station}) {
    fs::create_directories(dir, ec);
    bool moved = true;
    // The journal first and the state last: a move cut short leaves the old place with a state
    // (and the new one without), to be decided again at the next start.
    for (const char* name : kFiles) {
      if (Exists(oldDir / name)) moved = Move(oldDir / name, dir / name) && moved;
    }
    if (moved) {
      return "the numbering and journal of " + station + " moved from " + where +
             " (where an earlier version kept them, shared by every station of the archive) to " +
             dir.string();
    }
    floor = std::max(floor, reached);
    return "cannot move the numbering and journal of " + station + " from " + where + " to " +
           dir.string() + ": its numbering goes on there above theirs, from " +
           std::to_string(reached);
  }
  if (!station.empty() && !stations.empty() && !stations.count(station)) return {};
  floor = std::max(floor, reached);
  const std::string whose =
      stations.empty() || station.empty()
          ? "cannot be told whose they are"
          : "hold the records of " + Names(stations) + ", not of " + station + " alone";
  return "the numbering and journal in " + where + " (kept there by an earlier version) " + whose +
         ": left there; " + (station.empty() ? std::string("this station") : station) +
         " numbers on above them, from " + std::to_string(reached) + ", in " + dir.string() +
         " with a journal of its own";
}

}  // namespace kuvo::serve
