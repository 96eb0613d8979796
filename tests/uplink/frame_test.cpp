// The DataLink packets and replies, the state file and the memory of records: replies read the
// same however the bytes are split, what a server's ID and stream list say, a state that
// survives a rewrite, and a memory that stays in its bounds and says what it still covers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "uplink/datalink_frame.h"
#include "uplink/link_state.h"
#include "uplink/record_memory.h"

namespace kuvo::uplink {
namespace {

namespace fs = std::filesystem;
constexpr archive::Micros kT0 = 1'797'336'000'000'000;  // 2026-12-15 12:00:00 UTC

// Puts a packet together by hand: the letters DL, one byte with the header's length, the header,
// the payload. "OK 17 0" gets a length byte of 7. One byte holds at most 255, so a test header
// must not be longer.
std::string Raw(const std::string& header, const std::string& payload = {}) {
  return "DL" + std::string(1, static_cast<char>(header.size())) + header + payload;
}

TEST(ReplyReader, ReadsTheSameRepliesHoweverTheBytesAreSplit) {
  const std::string xml =
      "<DataLink><StreamList><Stream Name=\"FDSN:XX_K017__D_H_Z/MSEED\" "
      "LatestPacketDataEndTime=\"2026-12-15T12:00:02.990000Z\"/></StreamList>"
      "</DataLink>";
  // Four replies back to back with nothing between them. The last number of an OK, ERROR or INFO
  // header is the size of its payload, here 0 for OK and 12 for the error text.
  const std::string bytes =
      Raw("ID DataLink v1.1 (RingServer/4.5.3) :: DLPROTO:1.1 PACKETSIZE:512 WRITE") +
      Raw("OK 17 0") + Raw("ERROR 0 12", "no soup here") +
      Raw("INFO STREAMS " + std::to_string(xml.size()), xml);
  // Both ends count as splits, so one of the two feeds is empty there; the others cut through the
  // DL, the length byte, a header or a payload.
  for (size_t split = 0; split <= bytes.size(); ++split) {
    ReplyReader r;
    r.Feed(std::span(bytes.data(), split));
    // Draining between the feeds asks for a reply while a packet is still incomplete: the reader
    // must give none and keep the part it has for the second feed.
    std::vector<Reply> got;
    while (auto reply = r.Next()) got.push_back(*reply);
    r.Feed(std::span(bytes.data() + split, bytes.size() - split));
    while (auto reply = r.Next()) got.push_back(*reply);
    ASSERT_EQ(got.size(), 4u) << split;
    EXPECT_EQ(got[0].What, Reply::Kind::kId);
    EXPECT_EQ(got[1].What, Reply::Kind::kOk);
    EXPECT_EQ(got[1].Value, 17);
    EXPECT_EQ(got[2].What, Reply::Kind::kError);
    EXPECT_EQ(got[2].Payload, "no soup here");
    EXPECT_EQ(got[3].What, Reply::Kind::kInfo);
    EXPECT_EQ(got[3].Payload, xml);
    EXPECT_TRUE(r.Failure().empty());
  }
}

TEST(ReplyReader, TellsAStreamThatIsNotDataLink) {
  struct Case {
    std::string Bytes, Failure;
  } cases[] = {
      {"HTTP/1.1 400 Bad Request\r\n", "the server does not speak DataLink"},
      {Raw("OK x 0"), "the server sent a reply that cannot be read: OK x 0"},
      {Raw("ERROR 0 -4"), "the server sent a reply that cannot be read: ERROR 0 -4"},
      {Raw("INFO STREAMS 99999999999"), "the server sent a reply of 99999999999 bytes"},
  };
  // Next() gives nothing for an unfinished packet and for an unreadable one alike; Failure() tells
  // them apart. The last case is refused on the size in its header alone, as no payload byte is
  // fed.
  for (const Case& c : cases) {
    ReplyReader r;
    r.Feed(c.Bytes);
    EXPECT_FALSE(r.Next().has_value());
    EXPECT_EQ(r.Failure(), c.Failure);
  }
}

TEST(DataLinkPackets, WriteCarriesTheStreamTheTimesAndTheRecord) {
  const std::string record(512, 'r');
  const archive::StreamCode code{"XX", "K017", "", "DHZ"};
  const std::string p = WritePacket(code, kT0, kT0 + 990'000, record);
  const std::string header = "WRITE XX_K017__DHZ/MSEED 1797336000000000 1797336000990000 A 512";
  EXPECT_EQ(p, Raw(header, record));
  // The server lists a stream under another name than the one WRITE sends: with FDSN: in front and
  // the channel's letters apart, DHZ as D_H_Z.
  EXPECT_EQ(ServerStreamName(code), "FDSN:XX_K017__D_H_Z/MSEED");
  EXPECT_EQ(ParseServerStreamName("FDSN:XX_K017__D_H_Z/MSEED"), code);
  EXPECT_EQ(ParseServerStreamName("FDSN:XX_K017_00_L_C_E/MSEED"),
            (archive::StreamCode{"XX", "K017", "00", "LCE"}));
  EXPECT_FALSE(ParseServerStreamName("FDSN:XX_K017__DHZ/MSEED"));
  EXPECT_FALSE(ParseServerStreamName("FDSN:XX_K017__D_H_Z/JSON"));
  EXPECT_EQ(MatchPacket("^FDSN:XX_K017_"), Raw("MATCH 14", "^FDSN:XX_K017_"));
}

TEST(DataLinkPackets, TheServerIdSaysWhetherTheStationMayWrite) {
  struct Case {
    std::string Header;
    bool MayWrite;
    int64_t PacketSize;
  } cases[] = {
      {"ID DataLink v1.1 (RingServer/4.5.3) :: DLPROTO:1.1 PACKETSIZE:512 WRITE", true, 512},
      {"ID DataLink v1.1 (RingServer/4.5.3) :: DLPROTO:1.1 PACKETSIZE:512", false, 512},
      {"ID DataLink 2008.126 :: DLPROTO:1.0 PACKETSIZE:4096 WRITE", true, 4096},
      {"ID DataLink", false, 512},
  };
  // The right to write comes from the word WRITE in the header, and a header without PACKETSIZE
  // counts as 512.
  for (const Case& c : cases) {
    const ServerId id = ReadServerId(c.Header);
    EXPECT_EQ(id.MayWrite, c.MayWrite) << c.Header;
    EXPECT_EQ(id.PacketSize, c.PacketSize) << c.Header;
  }
  EXPECT_EQ(ReadServerId(cases[0].Header).Text, "DataLink v1.1 (RingServer/4.5.3)");
}

TEST(DataLinkPackets, IsoTimes) {
  struct Case {
    std::string Text;
    std::optional<archive::Micros> Time;
  } cases[] = {
      {"2026-12-15T12:00:00Z", kT0},
      {"2026-12-15T12:00:02.990000Z", kT0 + 2'990'000},
      {"2026-12-15T12:00:02.5Z", kT0 + 2'500'000},
      {"2026-12-15T12:00:02.Z", std::nullopt},
      {"2026-12-15T12:00:02.1234567Z", std::nullopt},
      {"2026-12-15 12:00:00Z", std::nullopt},
      {"-", std::nullopt},
  };
  // The digits after the point are a fraction, not a count of microseconds: .5 is 500'000. A point
  // with no digit and one with seven are refused, not rounded.
  for (const Case& c : cases) EXPECT_EQ(ParseIsoTime(c.Text), c.Time) << c.Text;
  // The list breaks off without its closing tag, and stream x has no end time; the first stream
  // must still be found and the second left out.
  const auto latest = LatestPerStream(
      "<StreamList><Stream Name=\"FDSN:XX_K017__D_H_Z/MSEED\" LatestPacketID=\"9\" "
      "LatestPacketDataEndTime=\"2026-12-15T12:00:02.990000Z\"/><Stream Name=\"x\"/>");
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0].first, "FDSN:XX_K017__D_H_Z/MSEED");
  EXPECT_EQ(latest[0].second, kT0 + 2'990'000);
}

TEST(LinkState, IsWrittenWholeAndReadBack) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("state-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / StateFileName("tls://ring.example.org:16000");
  EXPECT_EQ(file.filename(), "datalink-tls---ring.example.org-16000.state");
  LinkState s;
  s.Server = "tls://ring.example.org:16000";
  EXPECT_EQ(WriteLinkState(file, s), "");  // not begun: nothing to keep
  EXPECT_FALSE(fs::exists(file));
  s.Begin(kT0);
  s.Of({"XX", "K017", "", "DHZ"}).Last = kT0 + 2'990'000;
  s.Of({"XX", "K017", "00", "LCE"}).Last = kT0 + 2'000'000;
  ASSERT_EQ(WriteLinkState(file, s), "");
  EXPECT_FALSE(fs::exists(file.string() + ".new"));
  std::string why;
  const auto back = ReadLinkState(file, why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->Since, kT0);
  ASSERT_EQ(back->Acked.size(), 2u);
  EXPECT_EQ(back->Find({"XX", "K017", "", "DHZ"})->Last, kT0 + 2'990'000);
  EXPECT_EQ(back->Find({"XX", "K017", "00", "LCE"})->Last, kT0 + 2'000'000);
  // A new stream is due from the first record on.
  LinkState copy = *back;
  // One microsecond before Since, so that a record starting exactly at Since counts as later than
  // Last.
  EXPECT_EQ(copy.Of({"XX", "K017", "", "DHN"}).Last, kT0 - 1);

  std::ofstream(file, std::ios::binary) << "something else\r\n";
  EXPECT_FALSE(ReadLinkState(file, why));
  EXPECT_NE(why.find("is not a DataLink state file"), std::string::npos) << why;
  // Cleared so that the check below can show that a missing file sets no reason: it is no error,
  // just no state.
  why.clear();
  EXPECT_FALSE(ReadLinkState(dir / "none.state", why));
  EXPECT_EQ(why, "");
  fs::remove_all(dir);
}

TEST(RecordMemory, KeepsToItsBytesAndSaysWhatItStillCovers) {
  RecordMemory memory(10 * 512);
  const archive::StreamCode z{"XX", "K017", "", "DHZ"}, e{"XX", "K017", "", "LCE"};
  // Adds 15 records of 512 bytes, 12 of z and one of e at seconds 0, 4 and 8, where only 10 fit.
  // The five oldest go: z at 0 to 3 and e at 0, which leaves eight of z and two of e.
  for (int i = 0; i < 12; ++i) {
    const archive::Micros t = kT0 + i * archive::kMicrosPerSecond;
    memory.Add({z, t, t + 990'000, std::vector<char>(512, 'z')});
    if (i % 4 == 0) memory.Add({e, t, t, std::vector<char>(512, 'e')});
  }
  EXPECT_LE(memory.Bytes(), memory.Capacity());
  EXPECT_EQ(memory.Records(), 10u);
  const size_t zi = *memory.Find(z), ei = *memory.Find(e);
  // The oldest left first, whatever their stream: DHZ's first four, LCE's first.
  EXPECT_EQ(memory.CoveredFrom(zi), kT0 + 3 * archive::kMicrosPerSecond + 990'000 + 1);
  EXPECT_EQ(memory.CoveredFrom(ei), kT0 + 1);
  // The records that came next after kT0 are gone, so the oldest one kept answers. After() does
  // not show the gap; CoveredFrom() does.
  EXPECT_EQ(memory.After(zi, kT0)->Start, kT0 + 4 * archive::kMicrosPerSecond);
  // The comparison is strict and goes by a record's start: the one starting at second 6 is passed
  // over although it ends at 6.99.
  EXPECT_EQ(memory.After(zi, kT0 + 6 * archive::kMicrosPerSecond)->Start,
            kT0 + 7 * archive::kMicrosPerSecond);
  EXPECT_EQ(memory.After(zi, kT0 + 11 * archive::kMicrosPerSecond), nullptr);
  EXPECT_EQ(memory.Newest(zi), kT0 + 11 * archive::kMicrosPerSecond + 990'000);
  EXPECT_FALSE(memory.Find({"XX", "K017", "", "DHN"}));
}

}  // namespace
}  // namespace kuvo::uplink
