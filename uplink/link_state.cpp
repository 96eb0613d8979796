// The state file of a server.
#include "uplink/link_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "archive/utc_time.h"
#include "uplink/datalink_frame.h"

namespace kuvo::uplink {
namespace {

namespace fs = std::filesystem;

// Keeps the acknowledgement times of one server's streams and carries them to and from a small
// text file. WriteLinkState puts out the kFirstLine mark, then the server, the since time and one
// acked line per stream; ReadLinkState takes the same form and enters each stream through Of.
// Begin and Of tie the entries to Since, so that a stream without acknowledgements starts from
// there.
constexpr const char* kFirstLine = "KUVO DataLink state 1";

}  // namespace

AckedStream& LinkState::Of(const archive::StreamCode& code) {
  for (AckedStream& a : Acked) {
    if (a.Code == code) return a;
  }
  // Since - 1 lets a search for records beginning after Last find one that starts at Since itself:
  // with Since 1000, Last is 999. The reference returned is good only until another stream is
  // added to Acked.
  Acked.push_back({code, Begun() ? Since - 1 : std::numeric_limits<archive::Micros>::min()});
  return Acked.back();
}

void LinkState::Begin(archive::Micros since) {
  Since = since;
  // Entries made before Since was known are raised to it; those already further on keep their
  // time.
  for (AckedStream& a : Acked) a.Last = std::max(a.Last, since - 1);
}

const AckedStream* LinkState::Find(const archive::StreamCode& code) const {
  for (const AckedStream& a : Acked) {
    if (a.Code == code) return &a;
  }
  return nullptr;
}

std::string StateFileName(const std::string& server) {
  std::string name = "datalink-";
  for (const char c : server) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    name.push_back(plain ? c : '-');
  }
  return name + ".state";
}

std::optional<archive::StreamCode> ParseStreamName(const std::string& name) {
  archive::StreamCode code;
  std::string* parts[] = {&code.Network, &code.Station, &code.Location, &code.Channel};
  size_t from = 0;
  for (size_t i = 0; i < 4; ++i) {
    // The last part runs to the end, so "XX.K017..DHZ" gives XX, K017, an empty location and DHZ,
    // while a fifth part stays in Channel and is rejected below.
    const size_t dot = i < 3 ? name.find('.', from) : name.size();
    if (dot == std::string::npos) return std::nullopt;
    *parts[i] = name.substr(from, dot - from);
    from = dot + 1;
  }
  if (code.Network.empty() || code.Station.empty() || code.Channel.empty() ||
      code.Channel.find('.') != std::string::npos)
    return std::nullopt;
  return code;
}

std::optional<LinkState> ReadLinkState(const fs::path& file, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // A missing file leaves why untouched, so the caller must pass it in empty to tell a first run
    // from a failure.
    if (errno != ENOENT) why = "cannot read " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  LinkState state;
  std::string line;
  bool first = true, since = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != kFirstLine) break;
      first = false;
      continue;
    }
    std::istringstream words(line);
    std::string key, a, b;
    words >> key >> a >> b;
    if (key == "server") {
      state.Server = a;
    } else if (key == "since") {
      const auto t = ParseIsoTime(a);
      if (!t) break;
      state.Since = *t;
      since = true;
    } else if (key == "acked") {
      const auto code = ParseStreamName(a);
      const auto t = ParseIsoTime(b);
      if (!code || !t) break;
      state.Of(*code).Last = *t;
    }
  }
  if (first || !since) {
    why = file.string() + " is not a DataLink state file";
    return std::nullopt;
  }
  return state;
}

std::string WriteLinkState(const fs::path& file, const LinkState& state) {
  if (!state.Begun()) return {};  // nothing to keep yet
  std::string text = std::string(kFirstLine) + "\r\n";
  text += "server " + state.Server + "\r\n";
  text += "since " + archive::IsoText(state.Since) + "\r\n";
  for (const AckedStream& a : state.Acked) {
    text += "acked " + a.Code.Name() + " " + archive::IsoText(a.Last) + "\r\n";
  }
  // In the same directory, hence normally on the same file system, where rename replaces the old
  // file in one step.
  const fs::path temporary = file.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot write " + temporary.string() + ": " + std::strerror(errno);
  // A short write counts as a failure too.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  // Durable before it replaces the old one: a power cut leaves one or the other.
  const bool synced = written && ::fdatasync(fd) == 0;
  ::close(fd);
  if (!written || !synced) {
    ::unlink(temporary.c_str());
    return "cannot write " + temporary.string() + ": " + std::strerror(written ? errno : error);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    return "cannot rename " + temporary.string() + ": " + std::strerror(errno);
  }
  return {};
}

}  // namespace kuvo::uplink
