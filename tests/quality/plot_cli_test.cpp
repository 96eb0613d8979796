// kuvo plot end to end: the same picture from a recording and from its miniSEED, the channel
// and day chosen, every day and several channels as files of their own, ground units, the
// format by the name, the triggers marked, and the refusals a user meets.
#include <gtest/gtest.h>
#include <libmseed.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/archive/recording_fixture.h"
#include "tests/picture/layout_checks.h"

namespace kuvo::quality {
namespace {

using namespace archive::testing;

// A scratch folder of its own holding day.017: noise from the simulated recorder at 50 sps.
fs::path WithNoise(const char* name, int channels, const char* start, int seconds) {
  const fs::path dir = fs::path(::testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  sim::SimOptions o = Sim(channels, 50, start, 5);
  o.Header = true;
  o.Wave = sim::Signal::kNoise;
  o.Amplitude = 3000;
  WriteCapture(o, seconds, dir / "day.017");
  return dir;
}

TEST(PlotCli, ThePictureOfAChannelDayAndRefusals) {
  // Two hours of noise from three channels, over midnight.
  const fs::path dir = WithNoise("plot_cli", 3, "2026-12-15T23:00:00", 2 * 3600);

  const CommandResult r = Kuvo(dir, "plot day.017 --channel Z --out z.png --filter 1-10");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string picture = ReadText(dir / "z.png");
  EXPECT_EQ(picture::testing::FileKind(picture).substr(0, 4), "png ");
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
      {"day.017 --channel Z --out a.jpg", 2,
       "--out: the picture's name ends in .png, .svg or .pdf"},
      {"day.017 --channel Z,,N --out a.png", 2, "--channel: an empty name in the list"},
      {"day.017 --channel Z --sensor volts --out a.png", 2, "is no sensor"},
      {"day.017 --channel Z --out nowhere/a.png", 1, "cannot write nowhere/a.png"},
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

TEST(PlotCli, EveryDayAndSeveralChannelsEachInAFileOfItsOwn) {
  const fs::path dir = WithNoise("plot_cli_days", 3, "2026-12-15T23:00:00", 2 * 3600);

  auto made = [&](const char* pattern) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.find(pattern) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // --day all: a file per day, named by its day; the format by the name.
  CommandResult r = Kuvo(dir, "plot day.017 --channel Z --day all --out z.svg");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(made("z."), (std::vector<std::string>{"z.2026-12-15.svg", "z.2026-12-16.svg"}));
  EXPECT_EQ(picture::testing::FileKind(ReadText(dir / "z.2026-12-15.svg")).substr(0, 4), "svg ");
  // Several channels, as a list and repeated: a file per channel, named by its id.
  r = Kuvo(dir, "plot day.017 --channel Z,N --channel E --out c.pdf");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(made("c."), (std::vector<std::string>{"c.XX.K017..SHE.pdf", "c.XX.K017..SHN.pdf",
                                                  "c.XX.K017..SHZ.pdf"}));
  EXPECT_EQ(picture::testing::FileKind(ReadText(dir / "c.XX.K017..SHE.pdf")).substr(0, 4), "pdf ");
  // Both: each channel's every day.
  r = Kuvo(dir, "plot day.017 --channel Z,N --day all --out both.png");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(made("both."),
            (std::vector<std::string>{
                "both.XX.K017..SHN.2026-12-15.png", "both.XX.K017..SHN.2026-12-16.png",
                "both.XX.K017..SHZ.2026-12-15.png", "both.XX.K017..SHZ.2026-12-16.png"}));
  // A day of every day is the picture of that day alone.
  ASSERT_EQ(Kuvo(dir, "plot day.017 --channel Z --day 2026-12-16 --out single.png").Status, 0);
  EXPECT_EQ(ReadText(dir / "both.XX.K017..SHZ.2026-12-16.png"), ReadText(dir / "single.png"));
  // One channel that cannot be drawn does not stop the others; the exit status tells.
  r = Kuvo(dir, "plot day.017 --channel Z,X --out one.png");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("no channel X: the files hold"), std::string::npos) << r.Err;
  EXPECT_EQ(made("one."), std::vector<std::string>{"one.XX.K017..SHZ.png"});
}

TEST(PlotCli, GroundUnitsThroughTheSensor) {
  const fs::path dir = WithNoise("plot_cli_units", 1, "2026-12-15T12:00:00", 1800);
  // The counts through the sensor and the recorder's gain from the header: the traces' shapes
  // are the same (the automatic scale follows the unit), the heading is not.
  const std::string sensor = " --sensor geophone:4.5:0.7:28.8";
  ASSERT_EQ(Kuvo(dir, "plot day.017 --out counts.png").Status, 0);
  CommandResult r = Kuvo(dir, "plot day.017 --out velocity.png" + sensor);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(ReadText(dir / "velocity.png"), ReadText(dir / "counts.png"));
  // A scale in the ground unit: a micrometre per second is far below a count's range.
  r = Kuvo(dir, "plot day.017 --out scaled.png --scale 2e-6" + sensor);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // miniSEED carries no gain: ground units need --gain.
  ASSERT_EQ(Kuvo(dir, "mseed day.017 --out ms").Status, 0);
  const std::string z = " ms/XX.K017..SHZ.day.017.mseed";
  r = Kuvo(dir, "plot" + z + " --out ms.png" + sensor);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("the recorder's gain is not known, so the samples cannot be put into "
                       "ground units: give --gain"),
            std::string::npos)
      << r.Err;
  EXPECT_FALSE(fs::exists(dir / "ms.png"));
  r = Kuvo(dir, "plot" + z + " --out ms.png --gain 16" + sensor);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadText(dir / "ms.png"), ReadText(dir / "velocity.png"));
}

TEST(PlotCli, TheTriggersMarkedFromARecordingAndFromItsMiniseed) {
  // Ten minutes over midnight at 100 sps, three channels, a burst a minute from 20 s on.
  const fs::path dir = fs::path(::testing::TempDir()) / "plot_cli_triggers";
  fs::remove_all(dir);
  fs::create_directories(dir);
  sim::SimOptions o = Sim(3, 100, "2026-12-15T23:58:00", 7);
  o.Header = true;
  o.Wave = sim::Signal::kEvents;
  o.Amplitude = 4000;
  o.Frequency = 8;
  o.Events = {20, 60, 4, 0};
  WriteCapture(o, 600, dir / "r.017");
  ASSERT_EQ(Kuvo(dir, "mseed r.017 --out ms").Status, 0);

  CommandResult r = Kuvo(dir, "plot r.017 --channel Z --triggers --out marked.png");
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_EQ(Kuvo(dir, "plot r.017 --channel Z --out plain.png").Status, 0);
  EXPECT_NE(ReadText(dir / "marked.png"), ReadText(dir / "plain.png"));
  // The same samples from the channel's miniSEED: the same triggers, the same picture.
  const std::string z = " ms/XX.K017..EHZ.r.017.mseed";
  ASSERT_EQ(Kuvo(dir, "plot" + z + " --triggers --out ms.png").Status, 0);
  EXPECT_EQ(ReadText(dir / "ms.png"), ReadText(dir / "marked.png"));
  // The plot's band is its own: the trigger keeps its 2-20 Hz (the default) whatever is drawn,
  // and a trigger without its band sees the recorder's offset, and no burst.
  const std::string drawn = " --filter 1-10 --triggers --out ";
  ASSERT_EQ(Kuvo(dir, "plot r.017 --channel Z" + drawn + "a.png").Status, 0);
  ASSERT_EQ(Kuvo(dir, "plot r.017 --channel Z" + drawn + "b.png --trigger-filter 2-20").Status, 0);
  ASSERT_EQ(Kuvo(dir, "plot r.017 --channel Z" + drawn + "c.png --trigger-filter none").Status, 0);
  ASSERT_EQ(Kuvo(dir, "plot r.017 --channel Z --filter 1-10 --out d.png").Status, 0);
  EXPECT_EQ(ReadText(dir / "a.png"), ReadText(dir / "b.png"));
  EXPECT_NE(ReadText(dir / "a.png"), ReadText(dir / "c.png"));
  EXPECT_NE(ReadText(dir / "c.png"), ReadText(dir / "d.png"));  // the heading: no trigger

  // Every day and several channels, in every format; a day of them is the day drawn alone.
  for (const char* ext : {"png", "svg", "pdf"}) {
    r = Kuvo(dir, std::string("plot r.017 --channel Z,N --day all --triggers --out all.") + ext);
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const char* name : {"all.XX.K017..EHN.2026-12-15.", "all.XX.K017..EHN.2026-12-16.",
                             "all.XX.K017..EHZ.2026-12-15.", "all.XX.K017..EHZ.2026-12-16."}) {
      EXPECT_EQ(picture::testing::FileKind(ReadText(dir / (name + std::string(ext)))).substr(0, 4),
                std::string(ext) + " ")
          << name;
    }
  }
  ASSERT_EQ(Kuvo(dir, "plot r.017 --channel Z --day 2026-12-16 --triggers --out day.png").Status,
            0);
  EXPECT_EQ(ReadText(dir / "all.XX.K017..EHZ.2026-12-16.png"), ReadText(dir / "day.png"));

  struct Case {
    const char* Args;
    int Status;
    const char* Says;
  } const cases[] = {
      {"--method classic", 2, "--method needs --triggers"},
      {"--trigger-filter 1-5", 2, "--trigger-filter needs --triggers"},
      {"--triggers --on 2 --off 5", 2, "--off (5) must not be above --on (2)"},
      {"--triggers --sta 20", 2, "--sta (20 s) must be shorter than --lta (10 s)"},
      {"--triggers --trigger-filter 5", 2, "--trigger-filter: the band is two frequencies"},
      {"--triggers --coincidence 2", 2, "unknown option --coincidence"},
      {"--triggers --trigger-filter 2-60", 1,
       "--triggers: XX.K017..EHZ: the band's upper corner (60 Hz) is not below the Nyquist "
       "frequency of 100 sps (50 Hz): drawn without its triggers"},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "bad.png");
    const CommandResult bad =
        Kuvo(dir, std::string("plot r.017 --channel Z --out bad.png ") + c.Args);
    EXPECT_EQ(bad.Status, c.Status) << c.Args;
    EXPECT_NE(bad.Err.find(c.Says), std::string::npos) << c.Args << ": " << bad.Err;
    // Drawn all the same where only the triggers could not be found.
    EXPECT_EQ(fs::exists(dir / "bad.png"), c.Status == 1) << c.Args;
  }
}

// One miniSEED record of a minute of samples at 50 sps under the codes given, as a crafted
// file may hold them.
void WriteRecord(const fs::path& file, const char* network, const char* station,
                 const char* location, const char* channel) {
  MSRecord* msr = msr_init(nullptr);
  std::strncpy(msr->network, network, sizeof msr->network - 1);
  std::strncpy(msr->station, station, sizeof msr->station - 1);
  std::strncpy(msr->location, location, sizeof msr->location - 1);
  std::strncpy(msr->channel, channel, sizeof msr->channel - 1);
  msr->starttime = ms_timestr2hptime(const_cast<char*>("2026-12-15T12:00:00"));
  msr->samprate = 50;
  msr->reclen = 4096;
  msr->encoding = DE_INT32;
  msr->byteorder = 1;
  std::vector<int32_t> samples(3000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i % 50) * 100;
  msr->datasamples = samples.data();
  msr->numsamples = static_cast<int64_t>(samples.size());
  msr->sampletype = 'i';
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  int64_t packed = 0;
  msr_pack(
      msr,
      [](char* record, int length, void* to) {
        std::fwrite(record, 1, length, static_cast<FILE*>(to));
      },
      out, &packed, 1, 0);
  std::fclose(out);
  msr->datasamples = nullptr;
  msr_free(&msr);
  ASSERT_EQ(packed, 3000);
}

TEST(PlotCli, AChannelIdFromAFileNeverLeadsAPictureOutOfItsFolder) {
  const fs::path dir = fs::path(::testing::TempDir()) / "plot_cli_names";
  fs::remove_all(dir);
  const fs::path work = dir / "a" / "b" / "work";
  fs::create_directories(work);
  // Codes with slashes and dots: as a path, the id would climb out of the folder asked for.
  WriteRecord(work / "odd.mseed", "XX", "/../.", ".", "/..");
  // Too short for a spectrum: psd draws nothing, but names the channel without climbing out.
  const CommandResult psd = Kuvo(work, "psd odd.mseed --png out");
  EXPECT_EQ(psd.Status, 1) << psd.Err;
  fs::create_directories(work / "out");
  // Two names, so the id goes into the name; the one that fits nothing is told.
  const CommandResult plot = Kuvo(work, "plot odd.mseed --channel Z,/.. --out out/p.png");
  EXPECT_NE(plot.Err.find("no channel Z"), std::string::npos) << plot.Err;
  // Every picture lies directly in out/, its name the id with '_' for '/'.
  std::vector<std::string> made;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() != ".mseed" && e.path().extension() != ".txt") {
      made.push_back(fs::relative(e.path(), work).string());
    }
  }
  std::sort(made.begin(), made.end());
  ASSERT_FALSE(made.empty());
  for (const std::string& m : made) {
    EXPECT_EQ(m.rfind("out/", 0), 0u) << m;
    EXPECT_EQ(m.find('/', 4), std::string::npos) << m;
  }
  EXPECT_EQ(made, (std::vector<std::string>{"out/p.XX._.._...._...png"}));
}

}  // namespace
}  // namespace kuvo::quality
