// Station codes that name one recorder (K and its number, never the experiment every recorder
// of a project shares), and the channel epochs of many recordings merged per stream.
#include "archive/channel_codes.h"

#include <gtest/gtest.h>

#include "archive/channel_epochs.h"

namespace kuvo::archive {
namespace {

// Checks how a recording gets its station code and how the epochs of many recordings become one
// list per stream. Small builders make the inputs, and the tables pair each input with its
// expected result. Merging changes the epoch list in place and returns the conflicts as texts, so
// an empty return means the list can be used. Opening the last epochs comes after a merge, since
// it works on the merged list.
RecordingParameters Recording(std::string deviceNo, std::string header) {
  RecordingParameters p;
  p.ChannelCount = 3;
  p.SampleRate = 100;
  p.Gain = 16;
  p.DeviceNo = std::move(deviceNo);
  p.Header = HeaderFields(std::move(header));
  return p;
}

TEST(ChannelCodesTest, TheStationIsTheRecorderNumberOrGiven) {
  struct Case {
    const char* DeviceNo;
    const char* Header;
    std::optional<std::string> Station;
    // Compared only where Station is empty; the rows with a station leave it blank.
    const char* Why;  // without a number
  };
  const Case cases[] = {
      {"017", "DEV_NO=017;E_NAME=HARZ1;", "K017", ""},
      {"18", "DEV_NO=18;E_NAME=HARZ1;", "K18", ""},
      {"a7", "DEV_NO=a7;", "KA7", ""},
      // The viewers' own header, when the recorder sent none.
      {"000", "MOLV_V=V0.0xxx;DEV_NO=000;E_NAME=N/A;", std::nullopt,
       "DEV_NO=000 in its header: not the recorder's own header"},
      {"", "", std::nullopt, "no header block from the recorder"},  // a raw capture
      {"", "E_NAME=HARZ1;P_AMPL=16;", std::nullopt, "no DEV_NO in its header"},
      {"1/7", "DEV_NO=1/7;", std::nullopt, "DEV_NO=1/7 in its header is not a recorder number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Header);
    const RecordingParameters p = Recording(c.DeviceNo, c.Header);
    EXPECT_EQ(DefaultStation(p), c.Station);
    const std::optional<RecordingCodes> codes = CodesFor(p, {});
    // Codes must exist exactly when a station is expected. The assertion also guards the
    // dereference of c.Station below, and a failure ends the whole test, not just this row.
    ASSERT_EQ(codes.has_value(), c.Station.has_value());
    if (codes) {
      for (const StreamCode& code : codes->Data) EXPECT_EQ(code.Station, *c.Station);
      EXPECT_EQ(codes->Shift->Station, *c.Station);
    } else {
      EXPECT_EQ(NoRecorderNumber(p), c.Why);
    }
    // --station names any recording.
    CodeSettings given;
    // A given station also has to work for the rows that have no usable number, such as 1/7 or an
    // empty header.
    given.Station = "HUT";
    ASSERT_TRUE(CodesFor(p, given).has_value());
    EXPECT_EQ(CodesFor(p, given)->Data[0].Station, "HUT");
  }
}

// Times are given in whole seconds and stored in microseconds. A gain of 0 selects a time-shift
// epoch at 1 sps, any other gain a data epoch at 100 sps: Epoch("LCE", 0, 0, 100, "a") is a shift
// stream lasting 100 seconds.
ChannelEpoch Epoch(const char* channel, int32_t gain, Micros start, Micros end, const char* source,
                   const char* recorder = "KUVO recorder 017") {
  ChannelEpoch e;
  // Network, station, location and channel; the empty location is why the conflict texts read
  // XX.K017..EHZ, with two dots.
  e.Code = {"XX", "K017", "", channel};
  e.What = gain == 0 ? ChannelEpoch::Kind::kShift : ChannelEpoch::Kind::kData;
  e.SampleRate = gain == 0 ? 1 : 100;
  e.Gain = gain;
  e.Start = start * kMicrosPerSecond;
  e.End = end * kMicrosPerSecond;
  e.Recorder = recorder;
  e.Source = source;
  return e;
}

// The part of an epoch that the merge table compares. Source and recorder are left out, so a
// merged epoch may carry those of any of its inputs without failing here.
struct Span {
  std::string Channel;
  int32_t Gain;
  Micros Start, End;
  bool operator==(const Span&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and prints readable spans when a comparison
// fails.
void PrintTo(const Span& s, std::ostream* out) {
  *out << s.Channel << " gain " << s.Gain << " " << s.Start << "-" << s.End;
}
std::vector<Span> Spans(const std::vector<ChannelEpoch>& epochs) {
  std::vector<Span> spans;
  for (const ChannelEpoch& e : epochs) {
    // The division loses nothing while starts and ends are whole seconds, as Epoch makes them.
    spans.push_back({e.Code.Channel, e.Gain, e.Start / kMicrosPerSecond, e.End / kMicrosPerSecond});
  }
  return spans;
}

TEST(ChannelEpochsTest, OneEpochPerStreamWhileItsSettingsStayTheSame) {
  struct Case {
    const char* Name;
    std::vector<ChannelEpoch> In;
    std::vector<Span> Out;
  };
  // Equal settings bridge a gap: 0-100 and 500-600 at gain 16 become 0-600. With gain 32 at
  // 200-300 in between, the two gain-16 epochs must stay apart, or the joined one would cover the
  // time of the other gain.
  const Case cases[] = {
      {"two recordings, given late first, and one of them twice",
       {Epoch("EHZ", 16, 500, 600, "b"), Epoch("EHZ", 16, 0, 100, "a"),
        Epoch("EHZ", 16, 500, 600, "b")},
       {{"EHZ", 16, 0, 600}}},
      {"a gain changed between recordings and back again: three epochs in time order",
       {Epoch("EHZ", 16, 0, 100, "a"), Epoch("EHZ", 16, 400, 500, "c"),
        Epoch("EHZ", 32, 200, 300, "b")},
       {{"EHZ", 16, 0, 100}, {"EHZ", 32, 200, 300}, {"EHZ", 16, 400, 500}}},
      {"streams keep their order; the time shift is one epoch whatever the gain",
       {Epoch("EHZ", 16, 0, 100, "a"), Epoch("LCE", 0, 0, 100, "a"),
        Epoch("EHZ", 32, 200, 300, "b"), Epoch("LCE", 0, 200, 300, "b")},
       {{"EHZ", 16, 0, 100}, {"EHZ", 32, 200, 300}, {"LCE", 0, 0, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The table is const and the merge rewrites its argument, so each case works on a copy.
    std::vector<ChannelEpoch> epochs = c.In;
    EXPECT_TRUE(MergeEpochs(epochs).empty());
    EXPECT_EQ(Spans(epochs), c.Out);
  }
}

TEST(ChannelEpochsTest, OverlappingRecordingsWithOtherSettingsAreNamed) {
  // The first ends at second 100, just where the second begins; with different gains, even this
  // shared instant counts as an overlap.
  std::vector<ChannelEpoch> gains = {Epoch("EHZ", 16, 0, 100, "a.017"),
                                     Epoch("EHZ", 32, 100, 200, "b.017")};
  EXPECT_EQ(MergeEpochs(gains),
            std::vector<std::string>{
                "XX.K017..EHZ: a.017 (100 sps, gain 16, 1970-01-01 00:00:00 to 1970-01-01 00:01:40 "
                "UTC) and b.017 (100 sps, gain 32, 1970-01-01 00:01:40 to 1970-01-01 00:03:20 UTC) "
                "overlap with other settings"});
  // Two recorders given one station code at the same time.
  std::vector<ChannelEpoch> recorders = {Epoch("LCE", 0, 0, 100, "a.017"),
                                         Epoch("LCE", 0, 50, 60, "a.018", "KUVO recorder 018")};
  // Channel, rate and gain agree here and 50-60 lies within 0-100, so the recorder alone makes the
  // conflict, and the text has to name it.
  const std::vector<std::string> conflicts = MergeEpochs(recorders);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_NE(conflicts[0].find("a.017 (KUVO recorder 017, "), std::string::npos) << conflicts[0];
  EXPECT_NE(conflicts[0].find("a.018 (KUVO recorder 018, "), std::string::npos) << conflicts[0];
}

TEST(ChannelEpochsTest, OpenLeavesTheLastEpochOfEachStreamOpen) {
  std::vector<ChannelEpoch> epochs = {Epoch("EHZ", 16, 0, 100, "a"),
                                      Epoch("EHZ", 32, 200, 300, "b"), Epoch("LCE", 0, 0, 100, "a"),
                                      Epoch("LCE", 0, 200, 300, "b")};
  ASSERT_TRUE(MergeEpochs(epochs).empty());
  // EHZ keeps two epochs because its gain changed, while LCE has become one. Of the three left,
  // only the first EHZ epoch has a successor in its stream, so it alone stays closed.
  OpenLastEpochs(epochs);
  std::vector<bool> open;
  for (const ChannelEpoch& e : epochs) open.push_back(e.Open);
  EXPECT_EQ(open, (std::vector<bool>{false, true, true}));
}

}  // namespace
}  // namespace kuvo::archive
