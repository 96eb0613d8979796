// kuvo record --seedlink end to end, on the simulated recorder: a client reading live gets,
// packet for packet, the records the live archive writes, numbered one after the other; after
// a restart of the recorder, a client that resumes from the number after its last packet gets
// the rest, nothing missing or doubled, and the numbering goes on; so too where the station
// keeps no SDS archive and the server keeps its own. Two stations on one SDS folder, started
// at the same moment again and again, both record from their first byte, and each server gives
// a client that resumes only its own station's records; a state folder that cannot be written
// or a journal of noise never keeps a station from recording its first second.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "serve_fixture.h"
#include "tests/station/process.h"

namespace kuvo::serve {
namespace {

using station::testing::Process;
using station::testing::WaitFor;
using namespace serve::testing;

// A client on its own thread: sends its lines, then reads until the server closes or it is
// told to stop.
class Reader {
 public:
  Reader(int port, const std::string& lines) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      (void)!::send(fd_, lines.data(), lines.size(), MSG_NOSIGNAL);
    thread_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        got_.append(buffer, static_cast<size_t>(n));
      }
      closed_ = true;
    });
  }
  ~Reader() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool Closed() const { return closed_; }
  std::string Got() {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::string got_;
  std::atomic<bool> stop_ = false, closed_ = false;
};

// The station's own SDS archive, or none (the server keeps the records it served).
struct Archive {
  std::vector<std::string> Options;
  fs::path Served;  // where the served records are found
};
void PrintTo(const Archive& a, std::ostream* out) {
  *out << a.Served;
}

class RecordSeedLink : public ::testing::TestWithParam<Archive> {
 protected:
  void SetUp() override { dir_ = FreshDir("run"); }

  // One run of the recorder on a simulated stream starting at `start`, with a client that
  // sends `lines` once the server listens. Returns what the client got after "OK\r\nOK\r\n".
  std::string Run(const std::string& name, const std::string& start, const std::string& lines) {
    Process sim(dir_, name + "-sim",
                {"sim", "--pty", "--link", "tty", "--start-on-input", "--rate", "100", "--channels",
                 "3", "--seconds", "16", "--speed", "4", "--start", start});
    EXPECT_TRUE(WaitFor([&] { return fs::is_symlink(dir_ / "tty") && !sim.Out().empty(); }, 5000));
    std::vector<std::string> args = {"record",     "--port",          "./tty",     "--station",
                                     "TEST",       "--no-ext-header", "--latency", "2",
                                     "--seedlink", "127.0.0.1:0"};
    args.insert(args.end(), GetParam().Options.begin(), GetParam().Options.end());
    Process record(dir_, name, args);
    std::smatch port;
    std::string err;
    EXPECT_TRUE(WaitFor(
        [&] {
          err = record.Err();
          return std::regex_search(err, port, std::regex("serving on port (\\d+)"));
        },
        5000));
    if (port.empty()) return {};
    Reader client(std::stoi(port[1]), lines);
    EXPECT_TRUE(WaitFor([&] { return client.Got().size() >= 8; }, 5000));
    sim.Send("go");
    EXPECT_TRUE(WaitFor([&] { return sim.Out().find("sent") != std::string::npos; }, 30000));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the latency, on the clock
    record.Signal(SIGTERM);
    EXPECT_EQ(record.Wait(), 0) << record.Err();
    EXPECT_TRUE(WaitFor([&] { return client.Closed(); }, 5000));
    std::string got = client.Got();
    EXPECT_EQ(got.substr(0, 8), "OK\r\nOK\r\n");
    return got.substr(std::min<size_t>(8, got.size()));
  }

  // The records of every day file of a channel, in order.
  std::vector<std::string> Archived(const std::string& channel) {
    std::vector<std::string> records;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / GetParam().Served)) {
      if (e.path().filename().string().find(".." + channel + ".D.") == std::string::npos) continue;
      const std::string bytes = station::testing::ReadFile(e.path());
      for (size_t at = 0; at + 512 <= bytes.size(); at += 512)
        records.push_back(bytes.substr(at, 512));
    }
    return records;
  }

  fs::path dir_;
};

TEST_P(RecordSeedLink, LivePacketsAreTheArchivedRecordsAndResumeAcrossARestart) {
  std::string first = Run("one", "2026-12-15T12:00:00", "STATION TEST XX\r\nDATA\r\nEND\r\n");
  std::vector<Packet> packets = TakePackets(first);
  EXPECT_EQ(first, "");
  ASSERT_GT(packets.size(), 20u);
  for (size_t i = 0; i < packets.size(); ++i)
    ASSERT_EQ(packets[i].Sequence, static_cast<int64_t>(i));
  // The connection broke before the last few packets reached the client.
  packets.resize(packets.size() - 5);

  const std::string resume = SequenceText(packets.back().Sequence + 1);
  std::string second =
      Run("two", "2026-12-15T12:10:00", "STATION TEST XX\r\nDATA " + resume + "\r\nEND\r\n");
  const std::vector<Packet> more = TakePackets(second);
  EXPECT_EQ(second, "");
  ASSERT_GT(more.size(), 25u);
  for (size_t i = 0; i < more.size(); ++i)
    ASSERT_EQ(more[i].Sequence, packets.back().Sequence + 1 + static_cast<int64_t>(i));
  packets.insert(packets.end(), more.begin(), more.end());

  std::map<std::string, std::vector<std::string>> channels;
  for (const Packet& p : packets) channels[p.Channel()].push_back(p.Record);
  ASSERT_EQ(channels.size(), 5u);  // three data channels and the two of the recorder's health
  for (const auto& [channel, records] : channels) EXPECT_EQ(records, Archived(channel)) << channel;
}

INSTANTIATE_TEST_SUITE_P(, RecordSeedLink,
                         ::testing::Values(Archive{{"--sds", "sds"}, "sds"},
                                           Archive{{"--data", "data"}, "data/seedlink/archive"}),
                         [](const auto& info) { return info.index == 0 ? "Sds" : "OwnArchive"; });

// Stations on simulated recorders in one folder: each its own pseudo-terminal (tty-NAME) and
// capture (NAME.bin), 4 s of stream sent at 8 times its speed once told.
class Stations : public ::testing::Test {
 protected:
  struct Station {
    std::string Name;
    std::unique_ptr<Process> Sim, Record;
    int Port = 0;
  };

  void SetUp() override { dir_ = FreshDir("run"); }

  // `start`: seconds after 2026-12-15 12:00:00.
  std::unique_ptr<Process> Sim(const std::string& name, const std::string& run, int start = 0) {
    char when[32];
    std::snprintf(when, sizeof when, "2026-12-15T12:%02d:%02d", start / 60, start % 60);
    auto sim = std::make_unique<Process>(
        dir_, name + run + "-sim",
        std::vector<std::string>{"sim", "--pty", "--link", "tty-" + name, "--start-on-input",
                                 "--header", "--hold", "--rate", "100", "--channels", "3",
                                 "--seconds", "4", "--speed", "8", "--start", when, "--capture",
                                 name + run + ".bin"});
    EXPECT_TRUE(WaitFor(
        [&] { return fs::is_symlink(dir_ / ("tty-" + name)) && !sim->Out().empty(); }, 5000));
    return sim;
  }
  std::vector<std::string> RecordArgs(const std::string& name) {
    return {"record",    "--port", "./tty-" + name, "--station", name,         "--no-ext-header",
            "--latency", "2",      "--sds",         "sds",       "--seedlink", "127.0.0.1:0"};
  }
  // Waits for the server's port; false (and the log) when the recorder ended instead.
  bool Serving(Station& s) {
    std::smatch port;
    std::string err;
    const bool up = WaitFor(
        [&] {
          err = s.Record->Err();
          return std::regex_search(err, port, std::regex("serving on port (\\d+)")) &&
                 err.find("waiting for KUVO") != std::string::npos;
        },
        10000);
    EXPECT_TRUE(up) << s.Name << ": " << err;
    if (up) s.Port = std::stoi(port[1]);
    return up;
  }
  // Sends the stream and waits until the recorder's data file (where it keeps one) has as
  // many bytes.
  void SendAll(Station& s, const std::string& run) {
    s.Sim->Send("go");
    EXPECT_TRUE(WaitFor([&] { return s.Sim->Out().find("sent") != std::string::npos; }, 30000));
    const uintmax_t sent = fs::file_size(dir_ / (s.Name + run + ".bin"));
    const fs::path data = dir_ / ("data-" + s.Name) / "streamdat.bin";
    if (fs::exists(data.parent_path())) {  // NOLINT(readability-braces-around-statements)
      EXPECT_TRUE(WaitFor(
          [&] {
            std::error_code ec;
            return fs::file_size(data, ec) >= sent && !ec;
          },
          10000))
          << s.Name;
    }
  }
  // Ends the recorder; where it keeps data files, the one it completed holds every byte sent.
  void Stop(Station& s, const std::string& run) {
    s.Record->Signal(SIGTERM);
    EXPECT_EQ(s.Record->Wait(), 0) << s.Record->Err();
    const std::string err = s.Record->Err();
    std::smatch file;
    if (!std::regex_search(err, file, std::regex("Recorded as (\\S+)"))) return;
    const std::string sent = station::testing::ReadFile(dir_ / (s.Name + run + ".bin"));
    const std::string kept =
        station::testing::ReadFile(dir_ / ("data-" + s.Name) / std::string(file[1]));
    EXPECT_EQ(kept.find(sent), 0u) << s.Name << " " << file[1];
  }
  // The start of the first record of a channel in the archive from `from` seconds after 12:00
  // on, or -1.
  archive::Micros FirstArchived(const std::string& name, const std::string& channel, int from = 0) {
    const fs::path file = dir_ / "sds/2026/XX" / name / (channel + ".D") /
                          ("XX." + name + ".." + channel + ".D.2026.349");
    const std::string bytes = station::testing::ReadFile(file);
    archive::Micros first = -1;
    for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
      const archive::Micros t = RecordStart(bytes.substr(at, 512));
      if (t >= kT0 + from * archive::kMicrosPerSecond && (first < 0 || t < first)) first = t;
    }
    return first;
  }
  // The station codes of the records a client that resumes from number 0 gets in a second.
  std::set<std::string> Resumed(int port, size_t& packets) {
    Reader client(port, "DATA 000000\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string got = client.Got();
    std::set<std::string> stations;
    const std::vector<Packet> all = TakePackets(got);
    for (const Packet& p : all) {
      std::string code = p.Record.substr(8, 5);
      code.erase(code.find_last_not_of(' ') + 1);
      stations.insert(code);
    }
    packets = all.size();
    return stations;
  }

  fs::path dir_;
};

// K1 keeps its data files (its state beside them), K2 only the archive (its state named by
// its code in the SDS folder). The SDS folder is new at every other start, so that both make it
// at the same moment; the last start resumes from number 0 at each server.
TEST_F(Stations, TwoOnOneSdsFolderStartedTogetherRecordFromTheFirstByteAndServeTheirOwn) {
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    if (run % 2 == 0) fs::remove_all(dir_ / "sds");
    const std::string tag = "-" + std::to_string(run);
    Station one{"K1", Sim("K1", tag, 10 * run), nullptr};
    Station two{"K2", Sim("K2", tag, 10 * run), nullptr};
    std::vector<std::string> first = RecordArgs("K1");
    first.insert(first.end(), {"--data", "data-K1"});
    one.Record = std::make_unique<Process>(dir_, "K1" + tag, first);
    two.Record = std::make_unique<Process>(dir_, "K2" + tag, RecordArgs("K2"));
    ASSERT_TRUE(Serving(one) && Serving(two));
    SendAll(one, tag);
    SendAll(two, tag);
    if (run == 9) {
      // Every record of K1 is in the archive before it is numbered: wait out the latency.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      // This start's records and the last one's (the archive is as old as that).
      for (Station* s : {&one, &two}) {
        size_t packets = 0;
        EXPECT_EQ(Resumed(s->Port, packets), std::set<std::string>{s->Name});
        EXPECT_GE(packets, 14u) << s->Name;
      }
    }
    for (Station* s : {&one, &two}) {
      Stop(*s, tag);
      const std::string err = s->Record->Err();
      EXPECT_EQ(err.find("SeedLink: "), err.find("SeedLink: serving")) << err;
      // The first second is archived, as the data file holds the first byte.
      EXPECT_EQ(FirstArchived(s->Name, "EHZ", 10 * run), kT0 + 10 * run * archive::kMicrosPerSecond)
          << s->Name;
    }
    fs::remove(dir_ / "tty-K1");
    fs::remove(dir_ / "tty-K2");
  }
  EXPECT_TRUE(fs::exists(dir_ / "data-K1/seedlink/seedlink.state"));
  EXPECT_TRUE(fs::exists(dir_ / "sds/seedlink/XX.K2/seedlink.state"));
  EXPECT_FALSE(fs::exists(dir_ / "sds/seedlink.state"));
}

// A state folder that cannot be written, a journal of 20 MiB of noise: the station records its
// first second and serves; the log says what the server goes without. How long the start took
// (until the port is read) is noted in the test's output.
struct StateFault {
  const char* Name;
  const char* Said;
};

void PrintTo(const StateFault& f, std::ostream* out) {
  *out << f.Name;
}

class StateFaults : public Stations, public ::testing::WithParamInterface<StateFault> {};

TEST_P(StateFaults, TheStationRecordsFromItsFirstSecondAndServes) {
  const fs::path state = dir_ / "state";
  fs::create_directories(state);
  struct Undo {
    fs::path dir;
    ~Undo() { MakeWritable(dir); }
  } undo{state};
  if (std::string(GetParam().Name) == "ReadOnlyFolder") {
    if (!MakeReadOnly(state)) GTEST_SKIP() << "cannot make a folder read-only here";
  } else {
    std::mt19937_64 random(11);
    std::string noise(20 << 20, '\0');
    for (size_t i = 0; i < noise.size(); i += 8) {
      const uint64_t r = random();
      std::memcpy(noise.data() + i, &r, 8);
    }
    std::ofstream(state / "seedlink.journal", std::ios::binary) << noise;
  }
  Station s{"K1", Sim("K1", ""), nullptr};
  std::vector<std::string> args = RecordArgs("K1");
  args.insert(args.end(), {"--data", "data-K1", "--seedlink-state", "state"});
  const auto started = std::chrono::steady_clock::now();
  s.Record = std::make_unique<Process>(dir_, "K1", args);
  ASSERT_TRUE(Serving(s));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  RecordProperty("start_ms", static_cast<int>(took.count()));
  std::cout << GetParam().Name << ": the port read " << took.count() << " ms after the start\n";
  EXPECT_NE(s.Record->Err().find(GetParam().Said), std::string::npos) << s.Record->Err();

  Reader live(s.Port, "DATA\r\n");
  SendAll(s, "");
  EXPECT_TRUE(WaitFor([&] { return live.Got().size() >= 6 * 520; }, 10000)) << live.Got().size();
  Stop(s, "");
  EXPECT_EQ(FirstArchived("K1", "EHZ"), kT0);
}

INSTANTIATE_TEST_SUITE_P(, StateFaults,
                         ::testing::Values(StateFault{"ReadOnlyFolder",
                                                      "the sequence numbers are not kept"},
                                           StateFault{"NoiseJournal",
                                                      "524288 of its 524288 entries are no records "
                                                      "served here: left out"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kuvo::serve
