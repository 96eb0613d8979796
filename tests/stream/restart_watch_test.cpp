// A recorder that starts again, told from noise: where the new run begins, and what is passed on.
#include "stream/restart_watch.h"

#include <gtest/gtest.h>

#include <string>

namespace kuvo::stream {
namespace {

const std::string kHeader = "DEV_NO=017;CH_NUM=3;S_RATE=100;P_AMPL=16;";
// Two blocks of four bytes, one data and one second mark. They contain no zero byte, since a
// string built from a literal ends at the first one.
const std::string kData = "\x80\x01\x02\x03\x04\x90\x01\x02\x03\x04";

// What is passed on, with "|" where a new run begins.
std::string Watched(const std::string& stream, size_t chunk) {
  // Both callbacks add to the same string, so it shows the order as well: the "|" has to come
  // before the first byte of the new run.
  std::string out;
  RestartWatch watch([&](std::span<const uint8_t> b) { out.append(b.begin(), b.end()); },
                     [&] { out += "|"; });
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const std::string part = stream.substr(at, chunk);
    watch.Feed(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
  }
  // Bytes still held back for a decision at the end of the stream come out only here.
  watch.Flush();
  return out;
}

// Boot lines alone decide nothing: the mark belongs before them, but only the header that follows
// shows a restart, so they have to wait for it. A header alone begins a run only if its settings
// differ, here 800 against 100.
TEST(RestartWatch, OnlyARecorderThatStartsAgainBeginsANewRun) {
  const std::string header = "\xF0" + kHeader;
  const std::string boot = "\xF8 boot line\r\n\xF8 another\r\n";
  const std::string other = "\xF0" + std::string("DEV_NO=017;CH_NUM=3;S_RATE=800;P_AMPL=16;");
  struct Case {
    const char* what;
    std::string stream, watched;
  } cases[] = {
      {"its header repeated", header + kData + header + kData, header + kData + header + kData},
      {"boot lines and its header", header + kData + boot + header + kData,
       header + kData + "|" + boot + header + kData},
      {"a header with other settings", header + kData + other + kData,
       header + kData + "|" + other + kData},
      {"noise like a header block: left out", header + kData + "\xF0" + "x;S_RATE=9" + kData,
       header + kData + kData},
      {"noise like boot lines: passed on", header + kData + boot + kData,
       header + kData + boot + kData},
      {"a header at the start is in force", header + kData, header + kData},
  };
  for (const Case& c : cases) {
    // The small chunks cut through headers and boot lines; the last size feeds the stream whole.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, c.stream.size()}) {
      EXPECT_EQ(Watched(c.stream, chunk), c.watched) << c.what << ", chunks of " << chunk;
    }
  }
}

}  // namespace
}  // namespace kuvo::stream
