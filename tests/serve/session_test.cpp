// A SeedLink client's conversation without sockets, command by command: the handshake texts
// and errors, the packets of uni- and multi-station mode (the records the archive holds, with
// consecutive numbers), resuming from a number in the ring, past it and across a restart,
// time windows, SELECT patterns, BATCH, and INFO answers that parse as XML.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "serve/seedlink_session.h"
#include "serve/seedlink_texts.h"
#include "serve_fixture.h"

namespace kuvo::serve {
namespace {

using namespace testing;

// Runs the session entirely in memory: a Client hands it command text and drains what it has
// queued, while a FeedFixture feeds the store with seconds of data, silences and restarts. Answers
// are compared as text. TakePackets removes the packets from the drained string, so whatever stays
// behind, such as END, can be checked by itself. The records read back from the fixture's archive
// are the reference for what the packets must hold. The order of feeding, connecting and draining
// matters, since it decides which records are already stored when a request arrives.
const ServeIdentity kIdentity{"KUVO test station", "XX", "TEST", kT0};

struct Client {
  Client(RecordStore& store, SessionLimits limits = {}) : session(store, kIdentity, limits) {}
  // Sends the lines (CR LF each) and returns what is due at once.
  std::string Say(const std::string& lines) {
    // Several commands may be passed at once; their answers then come back joined, so tests
    // compare them with a string such as three OK lines in a row.
    session.Receive(lines);
    return Drain();
  }
  std::string Drain() {
    std::string out;
    while (session.Pending()) {
      const size_t before = out.size();
      session.Fill(out, 1 << 20);
      // Pending may still be true when Fill has nothing to add. Without this exit such a session
      // would keep the test in the loop for good.
      if (out.size() == before) break;
    }
    return out;
  }
  SeedLinkSession session;
};

// Each channel's records in the packets, checking that the numbers follow each other from
// `firstSequence` when one is given.
std::map<std::string, std::vector<std::string>> ByChannel(const std::vector<Packet>& packets,
                                                          int64_t firstSequence = -1) {
  std::map<std::string, std::vector<std::string>> out;
  int64_t expected = firstSequence;
  for (const Packet& p : packets) {
    // The default of -1 turns the check off. The expected number is masked because it may come
    // from the store's unmasked count, while a packet carries the masked one.
    if (firstSequence >= 0) {
      EXPECT_EQ(p.Sequence, expected & kSequenceMask);
    }
    // Taken from the packet and not counted on from the start, so a single jump in the numbers
    // gives one failure instead of one for each later packet.
    expected = p.Sequence + 1;
    // Arrival order is kept within a channel, so comparing with the archive's list also catches
    // records sent out of order.
    out[p.Channel()].push_back(p.Record);
  }
  return out;
}

TEST(SeedLinkSession, HelloCatAndBadCommandsAnsweredWithoutEndingTheConversation) {
  FeedFixture f(FreshDir("x"));
  f.Seconds(4);
  Client c(f.Store());
  EXPECT_EQ(c.Say("HELLO\r\n"), VersionLine() + "\r\nKUVO test station\r\n");
  EXPECT_NE(VersionLine().find("SeedLink v3.1"), std::string::npos);
  EXPECT_EQ(c.Say("CAT\r\n"), "XX TEST KUVO test station\r\nEND\r\n");
  const char* bad[] = {"FOO",
                       "SELECT ABCDEFG",
                       "SELECT EHZ.X",
                       "STATION NOPE XX",
                       "STATION TOOLONGNAMEFORSTATION XX",
                       "END",
                       "DATA ZZZZZZ",
                       "DATA 1234567",
                       "TIME 2026,13,01,00,00,00",
                       "TIME 2026,12,15,12,00,10 2026,12,15,12,00,05",
                       "\x01\x02\xff"};
  for (const char* line : bad) EXPECT_EQ(c.Say(std::string(line) + "\r\n"), "ERROR\r\n") << line;
  EXPECT_EQ(c.Say("STATION TEST XX\nSELECT EHZ\rFETCH\r\n"), "OK\r\nOK\r\nOK\r\n");
  EXPECT_TRUE(c.session.Dropped().empty());
}

TEST(SeedLinkSession, UniStationDataGivesEveryNewRecordTheArchiveHoldsWithConsecutiveNumbers) {
  FeedFixture f(FreshDir("x"));
  f.Seconds(6);
  std::map<std::string, size_t> before;
  // Counts what was archived before the client came. DATA without a number must not send these
  // records, so the final comparison skips them.
  for (const char* ch : {"EHZ", "EHN", "EHE"}) before[ch] = f.ArchiveRecords(ch).size();
  Client c(f.Store());
  // Read before DATA is sent: the next number to be given out is the one the first packet has to
  // carry.
  const int64_t first = f.Store().Next();
  EXPECT_EQ(c.Say("DATA\r\n"), "");  // no answer: the data starts at once
  std::string got;
  for (int i = 0; i < 10; ++i) {
    // Draining after every 2 s, ten times over, checks that numbers run on between separate
    // deliveries and not just within one.
    f.Seconds(2);
    got += c.Drain();
  }
  const auto packets = TakePackets(got);
  EXPECT_EQ(got, "");
  ASSERT_FALSE(packets.empty());
  const auto channels = ByChannel(packets, first);
  for (const char* ch : {"EHZ", "EHN", "EHE"}) {
    const auto all = f.ArchiveRecords(ch);
    EXPECT_EQ(channels.at(ch), std::vector<std::string>(all.begin() + before[ch], all.end())) << ch;
  }
}

// A client that got some packets comes back with the number after its last one: it gets the
// rest, none missing and none twice, whether the rest is in the ring, only in the archive, or
// the recorder was restarted meanwhile.
struct ResumeCase {
  const char* Name;
  // Number of records the fixture's ring is made for. With 8, the 20 s fed after the break push
  // the resume point out of the ring, so the rest has to come from the archive.
  size_t Ring;
  bool Restart;
};

// GoogleTest finds this function by its name and argument type and uses it to print the parameter;
// otherwise it would print the struct's raw bytes.
void PrintTo(const ResumeCase& c, std::ostream* os) {
  *os << c.Name;
}

class Resume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(Resume, FromTheNumberAfterTheLastPacketNothingIsMissingOrDoubled) {
  FeedFixture f(FreshDir("x"), GetParam().Ring);
  std::string got;
  {
    Client c(f.Store());
    // Three commands but two OKs: END closes the handshake and gets no answer of its own.
    EXPECT_EQ(c.Say("STATION TEST XX\r\nDATA\r\nEND\r\n"), "OK\r\nOK\r\n");
    for (int i = 0; i < 5; ++i) {
      f.Seconds(2);
      got += c.Drain();
    }
  }
  std::vector<Packet> packets = TakePackets(got);
  ASSERT_GT(packets.size(), 10u);
  // Dropping four packets makes the client ask again for numbers the server has already sent once.
  packets.resize(packets.size() - 4);  // the last ones did not arrive before the connection broke
  f.Seconds(20);
  if (GetParam().Restart) {
    f.Restart();
    f.Seconds(6);
  }
  // Only the cases with the small ring enter here. The distance from the last packet kept to the
  // next number must exceed the ring's size, or the case would not test reading past the ring.
  if (GetParam().Ring < 100) {
    ASSERT_GT(f.Store().Next() - packets.back().Sequence, static_cast<int64_t>(GetParam().Ring));
  }
  Client c(f.Store());
  const std::string seq = SequenceText(packets.back().Sequence + 1);
  std::string rest = c.Say("STATION TEST XX\r\nDATA " + seq + "\r\nEND\r\n");
  ASSERT_EQ(rest.substr(0, 8), "OK\r\nOK\r\n");
  // Two OK lines of 4 bytes each; TakePackets needs the packets at the front of the string.
  rest.erase(0, 8);
  // New data after the backlog has been drained also checks the passage from old records to live
  // ones, where one could be lost or sent twice.
  f.Seconds(4);
  rest += c.Drain();
  const std::vector<Packet> more = TakePackets(rest);
  ASSERT_FALSE(more.empty());
  EXPECT_EQ(more.front().Sequence, packets.back().Sequence + 1);
  packets.insert(packets.end(), more.begin(), more.end());
  // The first client connected before any data was fed, so numbering has to start at 0 and both
  // connections together must give the whole archive.
  const auto channels = ByChannel(packets, 0);
  for (const char* ch : {"EHZ", "EHN", "EHE"})
    EXPECT_EQ(channels.at(ch), f.ArchiveRecords(ch)) << ch;
}

// The last argument makes Name part of the test's name. GoogleTest allows no spaces or punctuation
// there, so the names are written as one word.
INSTANTIATE_TEST_SUITE_P(, Resume,
                         ::testing::Values(ResumeCase{"InTheRing", 4096, false},
                                           ResumeCase{"PastTheRing", 8, false},
                                           ResumeCase{"AcrossARestart", 4096, true},
                                           ResumeCase{"PastTheRingAcrossARestart", 8, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SeedLinkSession, TimeWindowsGiveTheArchivedRecordsThatOverlapThemThenEnd) {
  FeedFixture f(FreshDir("x"), 16);
  f.Seconds(30);
  // Windows in the ring and far past it (a ring of 16 records holds the last seconds only),
  // ending where a record begins (records begin every 2 s) and between two.
  for (const auto& [from, to] : {std::pair{5, 10}, std::pair{20, 29}}) {
    const archive::Micros begin = kT0 + from * archive::kMicrosPerSecond;
    const archive::Micros end = kT0 + to * archive::kMicrosPerSecond;
    auto text = [](archive::Micros t) {
      const archive::CalendarTime c = archive::ToCalendar(t);
      char s[40];
      std::snprintf(s, sizeof s, "%04d,%02d,%02d,%02d,%02d,%02d", c.Year, c.Month, c.Day, c.Hour,
                    c.Minute, c.Second);
      return std::string(s);
    };
    Client c(f.Store());
    std::string got = c.Say("STATION TEST XX\r\nSELECT EHN\r\nTIME " + text(begin) + " " +
                            text(end) + "\r\nEND\r\n");
    ASSERT_EQ(got.substr(0, 12), "OK\r\nOK\r\nOK\r\n");
    got.erase(0, 12);
    const auto packets = TakePackets(got);
    EXPECT_EQ(got, "END");
    std::vector<std::string> expected;
    for (const std::string& r : f.ArchiveRecords("EHN")) {
      const archive::Micros start = RecordStart(r);
      // A record of 2 s at most (flushed every 2 s): it overlaps when it starts at the end or
      // before (the record that begins at the end holds the sample at the end time) and ends at
      // or after the beginning.
      if (start <= end && start + 2 * archive::kMicrosPerSecond > begin) expected.push_back(r);
    }
    std::vector<std::string> records;
    for (const Packet& p : packets) records.push_back(p.Record);
    EXPECT_EQ(records, expected) << from;
  }
}

TEST(SeedLinkSession, SelectPatternsChooseTheStreams) {
  FeedFixture f(FreshDir("x"));
  f.Seconds(4);
  // Each row gives the SELECT lines and the channels that must arrive. A question mark stands for
  // any one character, two dashes for a blank location, and the letter after the dot for the
  // record type. An exclamation mark excludes: alone it takes away from all channels, after other
  // patterns from what those chose. Several plain patterns add up.
  const struct {
    std::vector<const char*> Patterns;
    std::set<std::string> Channels;
  } cases[] = {
      {{}, {"EHZ", "EHN", "EHE"}},
      {{"EHZ"}, {"EHZ"}},
      {{"EH?"}, {"EHZ", "EHN", "EHE"}},
      {{"??Z"}, {"EHZ"}},
      {{"--EHZ"}, {"EHZ"}},
      {{"??EHN.D"}, {"EHN"}},
      {{"00EHZ"}, {}},
      {{"EHZ.E"}, {}},
      {{".D"}, {"EHZ", "EHN", "EHE"}},
      {{"!EHZ"}, {"EHN", "EHE"}},
      {{"EH?", "!EHN"}, {"EHZ", "EHE"}},
      {{"EHZ", "EHE"}, {"EHZ", "EHE"}},
  };
  for (const auto& k : cases) {
    Client c(f.Store());
    std::string lines = "STATION TEST XX\r\n";
    for (const char* p : k.Patterns) lines += "SELECT " + std::string(p) + "\r\n";
    // Starting from number 0 asks for everything stored. FETCH then ends with END instead of
    // waiting for new data, so no more has to be fed.
    lines += "FETCH 000000\r\nEND\r\n";
    std::string got = c.Say(lines);
    // One OK each for STATION, FETCH and every SELECT: with two patterns 4 * (2 + 2) = 16 bytes.
    got.erase(0, 4 * (k.Patterns.size() + 2));  // the OKs
    std::set<std::string> channels;
    for (const Packet& p : TakePackets(got)) channels.insert(p.Channel());
    EXPECT_EQ(got, "END");
    EXPECT_EQ(channels, k.Channels) << (k.Patterns.empty() ? "" : k.Patterns[0]);
  }
}

TEST(SeedLinkSession, BatchModeAnswersNothingButTheBatchCommand) {
  FeedFixture f(FreshDir("x"));
  f.Seconds(4);
  Client c(f.Store());
  std::string got = c.Say("BATCH\r\nSTATION TEST XX\r\nSELECT EHZ\r\nFETCH 0\r\nEND\r\n");
  ASSERT_EQ(got.substr(0, 4), "OK\r\n");
  // Only the OK for BATCH is removed. An OK for any later command would stand before the packets
  // and upset the checks below.
  got.erase(0, 4);
  const auto packets = TakePackets(got);
  EXPECT_EQ(got, "END");
  // A single channel shows that SELECT took effect although it was not answered.
  EXPECT_EQ(ByChannel(packets).size(), 1u);
}

std::string Xmllint(const std::string& xml) {
  const fs::path file = FreshDir("xml") / "info.xml";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // xmllint reads it.
  std::ofstream(file) << xml;
  const std::string command = "xmllint --noout " + file.string() + " 2>&1";
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    // xmllint prints nothing for well-formed XML; its messages or a non-zero exit status make the
    // result non-empty and so fail the caller's comparison.
    out += pclose(p) == 0 ? "" : "failed";
  }
  return out;
}

TEST(SeedLinkSession, InfoAnswersAreXmlInInfoPackets) {
  FeedFixture f(FreshDir("x"));
  f.Seconds(2);
  f.Silence(3);
  f.Seconds(2);
  Client c(f.Store());
  c.session.Connections = [] {
    ConnectionView v;
    v.Host = "127.0.0.1";
    v.Port = 40000;
    // The second selector holds characters that XML reserves, so the CONNECTIONS answer parses
    // only if they are escaped.
    v.Selectors = {"EHZ", "<&\"x"};
    return std::vector<ConnectionView>{v, v};
  };
  for (const char* level :
       {"ID", "CAPABILITIES", "STATIONS", "STREAMS", "GAPS", "CONNECTIONS", "ALL"}) {
    std::string got = c.Say("INFO " + std::string(level) + "\r\n");
    const auto packets = TakePackets(got);
    EXPECT_EQ(got, "") << level;
    ASSERT_FALSE(packets.empty());
    for (size_t i = 0; i < packets.size(); ++i) {
      // INFO packets carry no record number, which shows here as -1. InfoMore is set on all but
      // the last packet and so marks where the answer ends.
      EXPECT_EQ(packets[i].Sequence, -1);
      EXPECT_EQ(packets[i].InfoMore, i + 1 < packets.size());
    }
    const std::string xml = InfoText(packets);
    EXPECT_EQ(Xmllint(xml), "") << level << "\n" << xml;
    EXPECT_NE(xml.find("<seedlink software=\"SeedLink v3.1"), std::string::npos);
    if (std::string(level) == "STREAMS") {
      for (const char* ch : {"EHZ", "EHN", "EHE"})
        EXPECT_NE(xml.find("seedname=\"" + std::string(ch) + "\" type=\"D\""), std::string::npos);
      EXPECT_NE(xml.find("<station name=\"TEST\" network=\"XX\""), std::string::npos);
    }
    const bool gaps = std::string(level) == "GAPS" || std::string(level) == "ALL";
    // Data for 2 s, then 3 s of silence, gives a gap from 12:00:02 to 12:00:05. Comparing with the
    // flag fails both when the gap is missing and when it appears at a level that should not list
    // it.
    EXPECT_EQ(xml.find("<gap begin_time=\"2026/12/15 12:00:02.0000\" end_time=\"2026/12/15 "
                       "12:00:05.0000\"/>") != std::string::npos,
              gaps)
        << level << "\n"
        << xml;
  }
  // Also while data flows, between whole packets.
  c.Say("DATA\r\n");
  f.Seconds(2);
  // Receive is used instead of Say so that nothing is drained yet: the answer has to find its
  // place among data records already waiting.
  c.session.Receive("INFO ID\r\n");
  f.Seconds(2);
  std::string got = c.Drain();
  const auto packets = TakePackets(got);
  EXPECT_EQ(got, "");
  // The INFO answer comes out ahead of the data that was waiting when it was asked for.
  EXPECT_EQ(packets.front().Sequence, -1);
  EXPECT_GT(packets.size(), 1u);
}

// A level the server does not serve: the server's identity on channel ERR, in one last INFO
// packet, before data flows and while it flows; words after the level do not matter.
TEST(SeedLinkSession, AnInfoLevelNotServedIsAnsweredOnChannelErr) {
  FeedFixture f(FreshDir("x"));
  f.Seconds(2);
  Client c(f.Store());
  const auto errorAnswer = [](std::string got) {
    const auto packets = TakePackets(got);
    return got.empty() && packets.size() == 1 && packets[0].Sequence == -1 &&
           !packets[0].InfoMore && packets[0].Record.substr(15, 3) == "ERR" &&
           InfoText(packets).find("<seedlink software=\"SeedLink v3.1") != std::string::npos;
  };
  for (const char* line : {"INFO FORMATS", "INFO", "INFO nothing at all"})
    EXPECT_TRUE(errorAnswer(c.Say(std::string(line) + "\r\n"))) << line;
  std::string streams = c.Say("INFO STREAMS XX_TEST EHZ\r\n");
  const auto packets = TakePackets(streams);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets[0].Record.substr(15, 3), "LOG");
  EXPECT_NE(InfoText(packets).find("seedname=\"EHZ\""), std::string::npos);

  c.Say("DATA\r\n");
  f.Seconds(2);
  c.session.Receive("INFO FORMATS\r\n");
  std::string got = c.Drain();
  bool error = false;
  for (const Packet& p : TakePackets(got)) error = error || p.Record.substr(15, 3) == "ERR";
  EXPECT_TRUE(error);
  EXPECT_EQ(got, "");
}

// A network's server asks for many stations and long stream lists on one connection: 1000
// STATIONs and 1000 SELECTs are taken, and the data follows them.
TEST(SeedLinkSession, AThousandStationsAndSelectsAreTaken) {
  FeedFixture f(FreshDir("x"));
  f.Seconds(4);
  Client selects(f.Store());
  std::string lines = "STATION TEST XX\r\n";
  for (int i = 0; i < 1000; ++i) lines += "SELECT " + std::string(i % 2 ? "EHZ" : "??N") + "\r\n";
  lines += "FETCH 000000\r\nEND\r\n";
  std::string got = selects.Say(lines);
  ASSERT_EQ(got.substr(0, 1002 * 4), [] {
    std::string oks;
    for (int i = 0; i < 1002; ++i) oks += "OK\r\n";
    return oks;
  }());
  got.erase(0, 1002 * 4);
  std::set<std::string> channels;
  for (const Packet& p : TakePackets(got)) channels.insert(p.Channel());
  EXPECT_EQ(got, "END");
  EXPECT_EQ(channels, (std::set<std::string>{"EHZ", "EHN"}));

  Client stations(f.Store());
  lines.clear();
  for (int i = 0; i < 1000; ++i) lines += "STATION TEST XX\r\nSELECT EHE\r\n";
  got = stations.Say(lines);
  EXPECT_EQ(got.find("ERROR"), std::string::npos);
  EXPECT_EQ(got.size(), 2000u * 4);
  // Beyond the limits: refused, and the conversation goes on.
  EXPECT_EQ(stations.Say("STATION TEST XX\r\n"), "OK\r\n");
  for (int i = 0; i < 1049; ++i) stations.session.Receive("SELECT EHZ\r\n");
  got = stations.Drain();
  EXPECT_EQ(got.substr(got.size() - 11), "OK\r\nERROR\r\n") << got.size();
  for (int i = 0; i < 23; ++i) stations.session.Receive("STATION TEST XX\r\n");
  EXPECT_EQ(stations.Drain().find("ERROR"), std::string::npos);
  EXPECT_EQ(stations.Say("STATION TEST XX\r\n"), "ERROR\r\n");
}

// The archive is read only while the budget the server gives lasts: replies go out all the
// same, and the reading goes on where it stopped.
TEST(SeedLinkSession, ArchiveReadingStopsWhenItsBudgetIsSpentAndGoesOnLater) {
  FeedFixture f(FreshDir("x"), 16);
  f.Seconds(30);
  Client c(f.Store());
  c.session.Receive("STATION TEST XX\r\nFETCH 000000\r\nEND\r\n");
  ArchiveBudget spent;
  spent.Until = std::chrono::steady_clock::now();
  std::string got;
  c.session.Fill(got, 1 << 20, spent);
  EXPECT_EQ(got, "OK\r\nOK\r\n");
  EXPECT_TRUE(c.session.ReadingArchive());
  EXPECT_TRUE(c.session.Pending());
  got = c.Drain();
  const auto packets = TakePackets(got);
  EXPECT_EQ(got, "END");
  EXPECT_EQ(packets.size(), static_cast<size_t>(f.Store().Next()));
  EXPECT_FALSE(c.session.ReadingArchive());
}

TEST(SeedLinkSession, AnEndlessLineEndsTheConversation) {
  FeedFixture f(FreshDir("x"));
  Client c(f.Store());
  c.Say(std::string(200, 'A'));
  EXPECT_TRUE(c.session.Dropped().empty());
  // No line end was sent, so both parts belong to one line: 200 characters are still accepted, 400
  // are not.
  c.Say(std::string(200, 'A'));
  EXPECT_NE(c.session.Dropped(), "");
}

}  // namespace
}  // namespace kuvo::serve
