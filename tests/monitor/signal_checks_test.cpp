// Dynamic range, offset and peak-to-peak texts at the end of a plot window.
#include "monitor/signal_checks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model_fixture.h"

namespace kuvo::monitor {
namespace {

TEST(SignalChecksTest, Texts) {
  // The bits are 24 less the base-2 logarithm of the rms: 16 counts cost 4 bits, and 20 bits are
  // 20 * log10(2^20) = 120.41 dB.
  EXPECT_EQ(DynamicRangeText(16), " 20.00 bits | 120.41 dB");
  EXPECT_EQ(DynamicRangeText(1), " 24.00 bits | 144.49 dB");
  // The unit follows the size of the voltage and the number is padded to six characters. For
  // example, 8,388,607 counts at gain 64 are about 131,072 counts at gain 1, or 32.00 mV.
  struct Case {
    double counts;
    int gain;
    const char* text;
  } cases[] = {{1000, 16, " 15.26 \xC2\xB5V"},
               {-300000, 1, "-73.24 mV"},
               {16'777'215, 1, "  4.10 V"},
               {8'388'607, 64, " 32.00 mV"}};
  for (const Case& c : cases) EXPECT_EQ(VoltText(c.counts * kVoltsPerCount / c.gain), c.text);
}

class ChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int c = 0; c < 3; ++c) {
      // The "old" text shows afterwards whether a check wrote a label or left it alone.
      form.Add(NoiseLabel(c), "old");
      form.Add(OffsetLabel(c), "old");
      form.Add(VoltLabel(c), "old");
    }
  }
  stream::StreamState s;
  FormState form;
  NullCanvas canvas;
  // Declared last because its constructor takes the three members above, and members are
  // initialised in the order of declaration.
  PlotModel plot{s, form, canvas, PlotGeometry{}};
};

TEST_F(ChecksTest, OneChannelWindowWritesTheFirstRowOnly) {
  s.ChannelCount = 1;
  s.SampleRate = 100;
  s.Gain = 16;
  s.ResetForRun();
  // Alternating +-16 around an offset of 1000: an rms of 16 counts (n - 1 in the divisor).
  const int rows = 800;
  for (int r = 0; r < rows; ++r) s.SampleBuffer[r] = 1000 + (r % 2 ? 16 : -16);
  s.SampleFill = rows;
  // Nothing is plotted here, so the mean that the offset text needs is set by hand.
  plot.ChannelMean[0] = 1000;
  NoiseCheck(s, plot, form);
  SignalCheck(s, plot, form);
  const double rms = std::sqrt(16.0 * 16 * rows / (rows - 1));
  EXPECT_EQ(form.Get(NoiseLabel(0)).Caption, DynamicRangeText(rms));
  EXPECT_EQ(form.Get(OffsetLabel(0)).Caption, " 15.26 \xC2\xB5V");
  // Peak to peak is 1016 - 984 = 32 counts, whatever the offset.
  EXPECT_EQ(form.Get(VoltLabel(0)).Caption, VoltText(32 * kVoltsPerCount / 16));
  EXPECT_EQ(form.Get(NoiseLabel(1)).Caption, "old");
  EXPECT_EQ(form.Get(VoltLabel(2)).Caption, "old");
}

TEST_F(ChecksTest, ConstantChannelKeepsItsDynamicRange) {
  s.ChannelCount = 3;
  s.ResetForRun();
  s.SampleFill = 300;  // 100 rows of zeros
  s.ResetOffset = false;
  s.HeaderPending = false;
  NoiseCheck(s, plot, form);
  // All samples are equal, so the rms is 0 and has no finite logarithm; the label keeps its last
  // text.
  EXPECT_EQ(form.Get(NoiseLabel(0)).Caption, "old");
  EXPECT_EQ(form.Get(OffsetLabel(0)).Caption, "old");  // no offset without "RST Offset"
}

}  // namespace
}  // namespace kuvo::monitor
