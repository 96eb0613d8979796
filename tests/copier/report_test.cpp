// The offload report: days and their recorded stretches from the summaries, the expectation from
// the card's Config.txt, the flags, the text (golden file) and the picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "copier/offload_report.h"
#include "copier/report_picture.h"
#include "tests/copier/fakes.h"
#include "tests/picture/layout_checks.h"

namespace kuvo::copier::testing {
namespace {

// Builds made-up offloads, runs them through BuildOffloadReport, and checks the resulting days,
// flags, noise figures, text and picture. Season is the common starting point: five days with one
// half-recorded and one missing, which a test copies and alters before building. Its files have
// sizes worked out from the same byte rate the report should expect, so the percentages can be
// foretold. The text tests with noise take the golden file and insert the lines they expect, so a
// change to that file reaches them too.
constexpr double kHour = 3600;
// 100 sps, 3 channels, GPS cycled every 30 minutes and off after 60 locks: 2 of 30 minutes on.
const std::vector<std::string> kConfig = {"E_NAME=Survey", "S_RATE=100", "CH_NUM=3", "GPS_ON=0",
                                          "F_TIME=30",     "GPS_TI=5",   "GPS_OF=1"};
// Comes to 1305.33 bytes a second. The 2.0 matters: in whole numbers the GPS part would be cut
// from 5.33 to 5.
constexpr double kBytesPerSecond = 100 * 13 + 80 * 2.0 / 30;

// The tm fields count years from 1900 and months from zero. timegm reads them as UTC whatever TZ
// says, and hours may be a fraction or run past 24.
double Utc(int year, int month, int day, double hours = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  return static_cast<double>(timegm(&tm)) + hours * kHour;
}

// A recording of one day at 100 sps from..to (hours), with gaps, as the reader would give it.
ReportFile Recording(const std::string& day, double from, double to,
                     std::vector<std::pair<double, double>> gaps = {}, double gps = 1,
                     uint64_t badBlocks = 0) {
  // The day must be a real date in the six-digit form, such as "131027", since the result is used
  // without a test.
  std::optional<std::time_t> date = DateOfDayName(day);
  const double midnight = static_cast<double>(*date);
  ReportFile file;
  file.Path = day + "/DATA0001.BIN";
  // Counted in hours, and each gap is taken off below, so the size covers recorded time only.
  double recorded = to - from;
  file.Summary.Status = SummaryStatus::Ok;
  RecordingSummary& s = file.Summary.Summary;
  s.FirstSample = midnight + from * kHour;
  // The last sample lies one interval, 0.01 s, before the end. A recording up to 24 therefore ends
  // at 23:59:59.99 and doesn't touch the next day.
  s.LastSample = midnight + to * kHour - 0.01;
  s.SampleRate = 100;
  for (auto [start, end] : gaps) {
    s.Gaps.push_back({midnight + start * kHour, midnight + end * kHour});
    recorded -= end - start;
  }
  s.GpsTimedShare = gps;
  s.BadBlocks = badBlocks;
  // For the 29th, 24 hours less a gap of 12 give 1305.33 * 12 * 3600 = 56,390,400 bytes, the 56.4
  // MB its flag reports.
  file.Bytes = static_cast<uint64_t>(kBytesPerSecond * recorded * kHour);
  return file;
}

// A season: the 27th from 14:00, the 28th whole, the 29th with the recorder stopped from 06:00
// to 18:00, no directory for the 30th, the 31st up to 10:00; offloaded at noon on the 31st.
ReportInput Season() {
  ReportInput in;
  in.CardLabel = "KUVO017";
  in.BaseName = "KUVO017_20131031_120000";
  in.Operation = "Copy All";
  in.OffloadTime = static_cast<std::time_t>(Utc(2013, 10, 31, 12));
  in.Targets = {"/media/field/STICK/survey", "/home/field/kuvo"};
  in.ConfigLines = kConfig;
  // Capacity first, then free space: nearly all of the card is free, so no card-full flag disturbs
  // the tests that start from here.
  in.CardSpace = platform::VolumeSpace{16000000000, 15600000000};
  in.RecordingsRead = true;
  in.LogName = "K017_log.txt";
  // The indices matter to the tests: 0 to 3 are the recordings of the 27th, 28th, 29th and 31st,
  // and 4 is the log, which lies in no day directory.
  in.Files = {Recording("131027", 14, 24),
              Recording("131028", 0, 24, {}, 1, 3),
              Recording("131029", 0, 24, {{6, 18}}, 0.5),
              Recording("131031", 0, 10),
              {"K017_log.txt", 1200, {}}};
  // Its summary stays at the default, as for a file that is no recording. It lies below a day
  // directory, so it still adds to that day's files.
  ReportFile gpsText;
  gpsText.Path = "131028/GPS/GPS.TXT";
  gpsText.Bytes = 800;
  in.Files.push_back(gpsText);
  return in;
}

// tzset has to follow setenv, because it is what makes the C library take up the new zone.
class ReportTest : public ::testing::Test {
 protected:
  // The report's local times (the offload's) read the same on every machine.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

// The first day is expected from its first sample to midnight and the last from midnight to its
// last sample, so both come to 10 hours and neither is short. Days between are held to 24 hours.
TEST_F(ReportTest, DaysAreJudgedAgainstTheSetUpAndShortAndMissingDaysFlagged) {
  OffloadReport report = BuildOffloadReport(Season());
  ASSERT_TRUE(report.Expected.Known);
  EXPECT_NEAR(report.Expected.BytesPerSecond, kBytesPerSecond, 1e-9);
  // The missing day expects nothing and isn't marked short; it gets a flag of its own instead, so
  // the two faults are not counted twice.
  struct Day {
    const char* name;
    bool missing;
    double recordedHours, expectedHours;
    int gaps;
    bool isShort;
  } days[] = {{"131027", false, 10, 10, 0, false},
              {"131028", false, 24, 24, 0, false},
              {"131029", false, 12, 24, 1, true},
              {"131030", true, 0, 0, 0, false},
              {"131031", false, 10, 10, 0, false}};
  // Must stop the test on a mismatch, as the loop indexes both lists.
  ASSERT_EQ(report.Days.size(), std::size(days));
  for (size_t i = 0; i < std::size(days); ++i) {
    const DayReport& d = report.Days[i];
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(d.Name, days[i].name);
    EXPECT_EQ(d.Missing, days[i].missing);
    // The tolerance is 3.6 s, which takes in the 0.01 s that each recording ends early.
    EXPECT_NEAR(d.RecordedSeconds / kHour, days[i].recordedHours, 1e-3);
    EXPECT_NEAR(d.ExpectedSeconds / kHour, days[i].expectedHours, 1e-3);
    EXPECT_EQ(d.Gaps, days[i].gaps);
    EXPECT_EQ(d.Short, days[i].isShort);
  }
  EXPECT_EQ(report.Days[1].Files, 2u);  // the GPS text counts as a file, not a recording
  EXPECT_EQ(report.Days[1].Recordings, 1);
  EXPECT_EQ(report.Days[1].BadBlocks, 3u);
  // The GPS share applies to the 12 recorded hours, not to the whole day: 0.5 * 12 = 6.
  EXPECT_NEAR(report.Days[2].GpsSeconds / kHour, 6, 1e-3);
  EXPECT_NEAR(report.Days[2].GapSeconds / kHour, 12, 1e-3);
  EXPECT_EQ(report.Flags,
            (std::vector<std::string>{
                "131029: 56.4 MB, 50 % of the 112.8 MB the set-up gives for 24.0 h (12.0 h "
                "recorded)",
                "131030: no day directory (nothing recorded that day)"}));
  // Five files lie in day directories and the sixth is the log at the card's root.
  EXPECT_EQ(report.Files, 6u);
}

TEST_F(ReportTest, CopyLastRatesItsDayAsCopyAllDoes) {
  // The last day mostly off: recorded from 09:50 to 10:00; a directory of notes after it.
  ReportInput all = Season();
  all.Files[3] = Recording("131031", 9 + 50.0 / 60, 10);
  all.Files.push_back({"LOGS/notes.txt", 100, {}});
  // Copied after the 31st is replaced, so both inputs hold the same recording and differ only in
  // the fields set below.
  ReportInput last = all;
  last.Operation = "Copy Last";
  last.Files = {all.Files[3]};
  // Tells the report that the card holds earlier days. The 31st is then rated from midnight, 10
  // hours, though its only recording covers the last 10 minutes of them.
  last.DaysBefore = true;
  const OffloadReport fromAll = BuildOffloadReport(all);
  const OffloadReport fromLast = BuildOffloadReport(last);
  // Looks the day up by name because its index differs: Copy All lists the whole season, Copy Last
  // was given one file.
  auto day = [](const OffloadReport& report) {
    for (const DayReport& d : report.Days) {
      if (d.Name == "131031") return d;
    }
    return DayReport();
  };
  for (const OffloadReport* report : {&fromAll, &fromLast}) {
    SCOPED_TRACE(report->Input.Operation);
    EXPECT_NEAR(day(*report).ExpectedSeconds / kHour, 10, 1e-3);  // from the day's start
    EXPECT_TRUE(day(*report).Short);
  }
}

// Compared byte for byte, including the "\r\n" line ends, which ReadFile keeps by reading in
// binary.
TEST_F(ReportTest, TheTextReportAsWritten) {
  std::string expected = ReadFile(std::string(KUVO_TEST_DATA_DIR) + "/copier/offload_report.txt");
  std::string text = ReportText(BuildOffloadReport(Season()));
  EXPECT_EQ(text, expected);
}

// A channel-day's noise as a file's reader gives it.
ChannelDayNoise Noise(int channel, double day, std::vector<int32_t> samples,
                      std::vector<double> segments) {
  // The Models field is left at its default, as when no sensor is known; the test with a sensor
  // fills it in afterwards.
  ChannelDayNoise n;
  n.Channel = channel;
  n.Day = day;
  for (int32_t v : samples) n.Samples.Add(v);
  n.SegmentPowerDb = std::move(segments);
  return n;
}

// Noise is joined by day and channel across files, not by the file it came from. Channel 1 on the
// 28th gets 40, 42 and 41 from one file and 43 from the next, so four segments with a median of
// 41.5.
TEST_F(ReportTest, TheNoiseOfEachDayAndChannelAddsItsLinesOnly) {
  ReportInput in = Season();
  const double day28 = Utc(2013, 10, 28), day29 = Utc(2013, 10, 29);
  // Channel 2 sits at a constant 12000: a large offset, but no variation, so it counts as dead
  // with an RMS of 0. It has no segments either, which leaves its median unset.
  in.Files[1].Summary.Summary.Noise = {Noise(1, day28, {-3, 0, 3}, {40, 42, 41}),
                                       Noise(2, day28, {12000, 12000}, {})};
  // A segment from before midnight that ended in the next day's file joins its day.
  in.Files[2].Summary.Summary.Noise = {Noise(1, day28, {3}, {43}), Noise(1, day29, {0, 4}, {50})};
  const OffloadReport report = BuildOffloadReport(in);
  // The rows run by day, then by channel: the 28th's channels 1 and 2, then the 29th's channel 1.
  ASSERT_EQ(report.Noise.size(), 3u);
  EXPECT_EQ(report.Noise[0].Samples.Count(), 4);
  EXPECT_EQ(report.Noise[0].Segments, 4u);
  EXPECT_DOUBLE_EQ(*report.Noise[0].MedianDb, 41.5);
  EXPECT_FALSE(report.Noise[1].MedianDb);
  EXPECT_DOUBLE_EQ(*report.Noise[2].MedianDb, 50);
  const std::string dead =
      "2013-10-28 channel 2: dead, its samples vary by less than a count (RMS 0.00)";
  EXPECT_EQ(report.Flags.back(), dead);
  EXPECT_EQ(report.Days[1].DeadChannels, std::vector<int>{2});  // 131028: its name in red
  EXPECT_TRUE(report.Days[2].DeadChannels.empty());

  // Every byte of the report without noise is kept; the flag and the table come in between.
  std::string expected = ReadFile(std::string(KUVO_TEST_DATA_DIR) + "/copier/offload_report.txt");
  // The golden file must keep this text and "Of expected: ", as both mark where lines go in. If
  // find missed this one, adding its length would wrap and put the flag near the start.
  const std::string lastFlag = "(nothing recorded that day)\r\n";
  expected.insert(expected.find(lastFlag) + lastFlag.size(), "  ! " + dead + "\r\n");
  // RMS is taken about the mean: the samples -3, 0, 3 and 3 average 0.75 and give 2.49, printed as
  // 2.5.
  expected.insert(
      expected.find("Of expected: "),
      "Noise       1-10 Hz: the median of the day's hour-long spectra in dB rel. 1 count^2/Hz (no "
      "sensor known: not set against the NLNM/NHNM)\r\n"
      "Day        Channel Segments 1-10 Hz dB RMS counts\r\n"
      "2013-10-28       1        4       41.5        2.5\r\n"
      "2013-10-28       2        0          -        0.0  dead\r\n"
      "2013-10-29       1        1       50.0        2.0\r\n"
      "\r\n");
  EXPECT_EQ(ReportText(report), expected);
}

// With no sample times, a day between others can still be held to 24 hours by its size: the 29th
// has 56.4 of 112.8 MB and is short, while the 28th has its full size.
TEST_F(ReportTest, WithoutTheRecordingsOnlyWholeDaysAreJudgedByTheirBytes) {
  ReportInput in = Season();
  in.RecordingsRead = false;
  // Clears the times, gaps and GPS shares but leaves each file's size, the one thing the days can
  // then be judged by.
  for (ReportFile& file : in.Files) file.Summary = SummaryResult();
  OffloadReport report = BuildOffloadReport(in);
  ASSERT_EQ(report.Days.size(), 5u);
  EXPECT_EQ(report.Days[0].ExpectedSeconds, 0);  // the first and last day: their span is unknown
  EXPECT_EQ(report.Days[4].ExpectedSeconds, 0);
  EXPECT_TRUE(report.Days[2].Short);
  EXPECT_FALSE(report.Days[1].Short);
  // The same two days as with the recordings read: the 29th short, the 30th missing.
  EXPECT_EQ(report.Flags.size(), 2u);
  EXPECT_NE(ReportText(report).find("Recordings were not read"), std::string::npos);
}

// Adds four faults to the season's two flagged days. The flags keep a fixed order: days,
// unreadable files, the end of the recording, the card's space, then the log.
TEST_F(ReportTest, TheRecordingsEndTheCardFullUnreadableFilesAndTheLogAreFlagged) {
  ReportInput in = Season();
  // Moves the offload to noon on 3 November, 3 days and 2 hours after the last sample, which
  // rounds to 3.1 days. The two hours in the unaltered season raise no flag.
  in.OffloadTime += 3 * 86400;
  in.CardSpace = platform::VolumeSpace{16000000000, 40000000};
  ReportFile broken;
  broken.Path = "131031/DATA0002.BIN";
  broken.Bytes = 5000;
  // This status is what raises the flag; the log and the GPS text, left at the default one, raise
  // none.
  broken.Summary.Status = SummaryStatus::Unreadable;
  broken.Summary.Error = "no header block";
  in.Files.push_back(broken);
  in.LogError = "cannot open /card/K017_log.txt: Input/output error";
  OffloadReport report = BuildOffloadReport(in);
  ASSERT_EQ(report.Flags.size(), 6u);
  EXPECT_EQ(report.Flags[2], "cannot read 131031/DATA0002.BIN: no header block");
  // The last sample is at 09:59:59.99 and the time is cut to whole seconds, not rounded up to
  // 10:00:00.
  EXPECT_EQ(report.Flags[3],
            "the recording ends 2013-10-31 09:59:59 UTC, 3.1 days before this offload");
  EXPECT_EQ(report.Flags[4], "the card is full: 40.0 MB free of 16.0 GB");
  EXPECT_EQ(report.Flags[5],
            "the log K017_log.txt was not copied: cannot open /card/K017_log.txt: Input/output "
            "error");
}

TEST_F(ReportTest, TheExpectationFollowsTheCardsConfig) {
  using Lines = std::vector<std::string>;
  // The unknown cases are no config at all, no sample rate, no channels, and a GPS cycle of zero
  // length, which would be a divisor. GPS always on adds the full 80 bytes a second; a cycle adds
  // its share. With GPS_OF=0 the receiver runs 5 of 30 minutes, giving 250 + 13.33; with GPS_OF=1
  // it runs 2, giving 250 + 5.33.
  struct Case {
    std::optional<Lines> lines;
    bool known;
    double bytesPerSecond;
  } cases[] = {
      {std::nullopt, false, 0},
      {Lines{"E_NAME=Survey", "CH_NUM=3"}, false, 0},
      {Lines{"S_RATE=100", "CH_NUM=0"}, false, 0},
      {Lines{"S_RATE=100", "CH_NUM=3", "GPS_ON=0", "F_TIME=0"}, false, 0},
      {Lines{"S_RATE=800", "CH_NUM=3", "GPS_ON=1"}, true, 800 * 13 + 80},
      {Lines{"S_RATE=50", "CH_NUM=1", "GPS_ON=0", "F_TIME=30", "GPS_TI=5", "GPS_OF=0"}, true,
       50 * 5 + 80 * 5.0 / 30},
      {Lines{"S_RATE=50", "CH_NUM=1", "GPS_ON=0", "F_TIME=30", "GPS_TI=5", "GPS_OF=1"}, true,
       50 * 5 + 80 * 2.0 / 30},
  };
  for (const Case& c : cases) {
    Expectation e = ExpectationFromConfig(c.lines);
    EXPECT_EQ(e.Known, c.known) << e.Why;
    EXPECT_NEAR(e.BytesPerSecond, c.bytesPerSecond, 1e-9);
    // A reason is given exactly when the expectation is unknown.
    EXPECT_EQ(e.Why.empty(), c.known);
  }
  // In turn: month 13, 29 February in a year that isn't a leap year, a digit too few, no digits,
  // and another date format.
  for (const char* name : {"131340", "130229", "13102", "LOGS", "2013_10_29"}) {
    EXPECT_FALSE(DateOfDayName(name)) << name;
  }
  EXPECT_EQ(DateOfDayName("131029"), static_cast<std::time_t>(Utc(2013, 10, 29)));
}

// The picture decoded again, so its pixels can be checked.
TEST_F(ReportTest, ThePictureShowsEachDaysRecordingGapsAndGpsShare) {
  OffloadReport report = BuildOffloadReport(Season());
  // Pixels are read from the canvas itself; it is encoded as PNG only at the end. GeometryOf must
  // describe the same layout, since every position below is worked out from it.
  picture::Canvas picture = DrawReportPicture(report);
  const PictureGeometry g = GeometryOf(report);
  ASSERT_EQ(picture.Width(), g.Width);
  ASSERT_EQ(picture.Height(), g.Height);
  // Turns an hour into a pixel column and samples the middle of the day's row. The hours used lie
  // well away from where a bar starts or ends, so rounding to a pixel can't change the colour.
  auto bar = [&](int day, double hours) {
    return picture.PixelAt(g.BarLeft + static_cast<int>(hours / 24 * g.BarWidth),
                           g.FirstRowTop + day * g.RowPitch + g.RowPitch / 2);
  };
  auto gps = [&](int day, double share) {
    return picture.PixelAt(g.GpsLeft + static_cast<int>(share * g.GpsWidth),
                           g.FirstRowTop + day * g.RowPitch + g.RowPitch / 2);
  };
  EXPECT_EQ(bar(0, 9.5), kNoDataColour);  // before the first sample
  EXPECT_EQ(bar(0, 15.5), kRecordedColour);
  EXPECT_EQ(bar(1, 12.5), kRecordedColour);
  EXPECT_EQ(bar(2, 3.5), kRecordedColour);
  EXPECT_EQ(bar(2, 12.5), kGapColour);     // the recorder stopped
  EXPECT_EQ(bar(3, 12.5), kNoDataColour);  // no directory that day
  EXPECT_EQ(bar(4, 11.5), kNoDataColour);  // after the last sample
  // The 29th has a GPS share of 0.5, so a quarter of the way along is filled and three quarters is
  // not.
  EXPECT_EQ(gps(2, 0.25), kGpsColour);
  EXPECT_EQ(gps(2, 0.75), kNoDataColour);
  EXPECT_EQ(gps(1, 0.95), kGpsColour);
  // Every text inside the picture, none on another; the names beside their bars, the hours
  // over them.
  const std::vector<picture::DrawnText>& texts = picture.Texts();
  // The helpers return a description of the offending texts, so an empty string means none.
  EXPECT_EQ(picture::testing::OverlappingTexts(texts), "");
  EXPECT_EQ(picture::testing::TextsOutside(texts, picture.Whole()), "");
  for (size_t i = 0; i < report.Days.size(); ++i) {
    const auto name = picture::testing::TextsReading(texts, report.Days[i].Name);
    // Each name must be drawn exactly once; the checks below read the first match.
    ASSERT_EQ(name.size(), 1u) << report.Days[i].Name;
    EXPECT_LE(name[0].Extent.Right(), g.BarLeft);
    EXPECT_NEAR(name[0].Extent.Y + name[0].Extent.H / 2, g.FirstRowTop + (i + 0.5) * g.RowPitch,
                1e-6);
  }
  for (const picture::DrawnText& t : texts) {
    if (t.Text == "12") {
      EXPECT_LT(t.Extent.Bottom(), g.FirstRowTop);
    }
  }
  std::string bytes, error;
  ASSERT_TRUE(picture.Finish(bytes, error)) << error;
  EXPECT_EQ(picture::testing::FileKind(bytes),
            "png " + std::to_string(g.Width) + "x" + std::to_string(g.Height));
  // KUVO_REPORT_PICTURE=path.png keeps the picture (for the user guide).
  if (const char* path = std::getenv("KUVO_REPORT_PICTURE")) WriteFile(path, bytes);
}

// With a sensor set, the levels are measured against the two noise models. A channel is flagged
// when its median lies above the upper one, or when just some of its hours do.
TEST_F(ReportTest, WithASensorTheNoiseIsSetAgainstTheModelsAndAChannelAboveTheNhnmFlagged) {
  ReportInput in = Season();
  in.Sensor = "geophone, natural frequency 4.5 Hz, damping 0.7, 28.8 V per m/s";
  const double day28 = Utc(2013, 10, 28), day29 = Utc(2013, 10, 29);
  // The lower model comes first. A median of -81 is then 84 dB above the NLNM and 14 dB above the
  // NHNM.
  const quality::ModelBand models{-165, -95};
  std::vector<ChannelDayNoise>& file28 = in.Files[1].Summary.Summary.Noise;
  file28 = {Noise(1, day28, {-3, 0, 3}, {-80, -82, -81}), Noise(2, day28, {0, 10}, {-120})};
  std::vector<ChannelDayNoise>& file29 = in.Files[2].Summary.Summary.Noise;
  // Channel 3 on the 29th: loud for two of five hours, its median below the NHNM.
  file29 = {Noise(1, day29, {0, 4}, {-95}), Noise(2, day29, {7, 7}, {}),
            Noise(3, day29, {1, 5}, {-120, -90, -130, -94.5, -170})};
  // Needed because Noise sets no models. file28 and file29 refer into the input, so this must come
  // before the report is built.
  for (ChannelDayNoise& n : file28) n.Models = models;
  for (ChannelDayNoise& n : file29) n.Models = models;
  // A refused reading gives a flag naming the file but no row in the table, so the 31st adds
  // nothing to the five rows.
  in.Files[3].Summary.Summary.NoiseRefused = "its header gives no gain";
  const OffloadReport report = BuildOffloadReport(in);

  ASSERT_EQ(report.Noise.size(), 5u);
  EXPECT_DOUBLE_EQ(*report.Noise[0].AboveNlnmDb, 84);
  EXPECT_DOUBLE_EQ(*report.Noise[0].AboveNhnmDb, 14);
  EXPECT_FALSE(report.Noise[2].AboveNhnm());  // on the NHNM is not above it
  EXPECT_FALSE(report.Noise[2].PartlyAboveNhnm());
  EXPECT_FALSE(report.Noise[3].AboveNhnmDb);  // no segment
  EXPECT_FALSE(report.Noise[3].Outside);
  const NoiseDay& partly = report.Noise[4];
  EXPECT_FALSE(partly.AboveNhnm());
  ASSERT_TRUE(partly.Outside);
  EXPECT_EQ(partly.Outside->AboveNhnm, 2u);
  EXPECT_EQ(partly.Outside->BelowNlnm, 1u);
  EXPECT_EQ(report.Days[1].NoisyChannels, std::vector<int>{1});
  // Channel 3 counts as noisy for its two loud hours alone. Channel 2, dead that day, is not
  // listed here.
  EXPECT_EQ(report.Days[2].NoisyChannels, std::vector<int>{3});

  std::string expected = ReadFile(std::string(KUVO_TEST_DATA_DIR) + "/copier/offload_report.txt");
  const std::string lastFlag = "(nothing recorded that day)\r\n";
  // Noise flags run by day and channel, dead ones among the loud ones, and refused files come
  // last.
  expected.insert(expected.find(lastFlag) + lastFlag.size(),
                  "  ! 2013-10-28 channel 1: 14.0 dB above the NHNM in 1-10 Hz (the median of 3 "
                  "hour-long spectra)\r\n"
                  "  ! 2013-10-29 channel 2: dead, its samples vary by less than a count (RMS "
                  "0.00)\r\n"
                  "  ! 2013-10-29 channel 3: 2 of 5 hour-long spectra above the NHNM in 1-10 "
                  "Hz\r\n"
                  "  ! no noise figure from 131031/DATA0001.BIN: its header gives no gain\r\n");
  // Only a median above the NHNM is noted at the end of a row; channel 3 on the 29th shows its
  // loud hours as 40% instead.
  expected.insert(
      expected.find("Of expected: "),
      "Noise       1-10 Hz: the median of the day's hour-long spectra in dB rel. 1 (m/s^2)^2/Hz "
      "through the sensor (geophone, natural frequency 4.5 Hz, damping 0.7, 28.8 V per m/s), "
      "how many dB it lies above Peterson's NLNM and NHNM there, and the share of the spectra "
      "above the NHNM\r\n"
      "Day        Channel Segments 1-10 Hz dB Above NLNM Above NHNM Share > NHNM RMS counts\r\n"
      "2013-10-28       1        3      -81.0       84.0       14.0         100%        2.4  above "
      "the NHNM\r\n"
      "2013-10-28       2        1     -120.0       45.0      -25.0           0%        5.0\r\n"
      "2013-10-29       1        1      -95.0       70.0        0.0           0%        2.0\r\n"
      "2013-10-29       2        0          -          -          -            -        0.0  "
      "dead\r\n"
      "2013-10-29       3        5     -120.0       45.0      -25.0          40%        2.0\r\n"
      "\r\n");
  EXPECT_EQ(ReportText(report), expected);

  // The day with a channel above the NHNM has its name in red; a day without a flag does not.
  const picture::Canvas picture = DrawReportPicture(report);
  // Uses EXPECT because ASSERT can't be used in a lambda that returns a value; the empty case is
  // therefore handled in the return.
  auto nameColour = [&](int day) {
    const auto name = picture::testing::TextsReading(picture.Texts(), report.Days[day].Name);
    EXPECT_EQ(name.size(), 1u);
    return name.empty() ? picture::kNone : name[0].Ink;
  };
  EXPECT_EQ(nameColour(1), kFlagColour);
  EXPECT_EQ(nameColour(0), kTextColour);
  // The refused noise reading of the 31st is flagged in the text but doesn't colour the day's
  // name.
  EXPECT_EQ(nameColour(4), kTextColour);
}

}  // namespace
}  // namespace kuvo::copier::testing
