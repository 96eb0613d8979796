// kuvo plot end to end: the same picture from a recording and from its miniSEED, the channel
// and day chosen, and the refusals a user meets.
#include <gtest/gtest.h>

#include "tests/archive/recording_fixture.h"

namespace kuvo::quality {
namespace {

using namespace archive::testing;

TEST(PlotCli, ThePictureOfAChannelDayAndRefusals) {
  const fs::path dir = fs::path(::testing::TempDir()) / "plot_cli";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Two hours of noise from three channels at 50 sps, over midnight.
  sim::SimOptions o = Sim(3, 50, "2026-12-15T23:00:00", 5);
  o.Header = true;
  o.Wave = sim::Signal::kNoise;
  o.Amplitude = 3000;
  WriteCapture(o, 2 * 3600, dir / "day.017");

  const CommandResult r = Kuvo(dir, "plot day.017 --channel Z --out z.png --filter 1-10");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string picture = ReadText(dir / "z.png");
  EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The same samples from the miniSEED of the same channel: the same picture.
  ASSERT_EQ(Kuvo(dir, "mseed day.017 --out ms").Status, 0);
  const std::string z = " ms/XX.K017..SHZ.day.017.mseed";
  ASSERT_EQ(Kuvo(dir, "plot" + z + " --out ms.png --filter 1-10").Status, 0);
  EXPECT_EQ(ReadText(dir / "ms.png"), picture);
  // The next day asked for draws the hour after midnight: another picture.
  ASSERT_EQ(Kuvo(dir, "plot" + z + " --day 2026-12-16 --out next.png --line-minutes 30").Status, 0);
  EXPECT_NE(ReadText(dir / "next.png"), picture);

  struct Case {
    const char* Args;
    int Status;
    const char* Says;
  } const cases[] = {
      {"day.017 --out a.png", 1,
       "the files hold XX.K017..SHE, XX.K017..SHN, XX.K017..SHZ: choose one with --channel"},
      {"day.017 --channel X --out a.png", 1,
       "no channel X: the files hold XX.K017..SHE, XX.K017..SHN, XX.K017..SHZ"},
      {"day.017 --channel Z --day 2026-12-17 --out a.png", 1,
       "XX.K017..SHZ: no sample on 2026-12-17"},
      {"day.017 --channel Z --filter 1-25 --out a.png", 1,
       "the band's upper corner (25 Hz) is not below the Nyquist frequency of 50 sps (25 Hz)"},
      {"day.017 --channel Z --filter 10-1 --out a.png", 2, "below the upper one"},
      {"day.017 --channel Z --day 2026-13-01 --out a.png", 2, "--day takes a date"},
      {"day.017 --channel Z --line-minutes 25 --out a.png", 2, "--line-minutes takes 10, 15"},
      {"day.017 --channel Z", 2, "--out FILE.png is needed"},
      {"--out a.png", 2, "a recording or miniSEED file is needed"},
      {"missing.017 --out a.png", 1, "missing.017: no such file"},
  };
  for (const Case& c : cases) {
    const CommandResult bad = Kuvo(dir, std::string("plot ") + c.Args);
    EXPECT_EQ(bad.Status, c.Status) << c.Args;
    EXPECT_NE(bad.Err.find(c.Says), std::string::npos) << c.Args << ": " << bad.Err;
  }
  EXPECT_FALSE(fs::exists(dir / "a.png"));
}

}  // namespace
}  // namespace kuvo::quality
