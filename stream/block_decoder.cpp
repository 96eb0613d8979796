// Decoding of data, GPS and time-shift blocks.
#include "stream/block_decoder.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kuvo::stream {
namespace {

constexpr int32_t kSecondsPerDay = 86'400;

// Positions first..last (1-based) of a text, as far as the text reaches.
std::string Positions(std::string_view text, size_t first, size_t last) {
  if (text.size() < first) return {};
  return std::string(text.substr(first - 1, last - first + 1));
}

// The last position of a GPS text that the time message is read from.
constexpr size_t kLastTimeField = 65;

bool SevenBit(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Seconds between two GPS times of day. Across midnight the time of day wraps from 86,399 to 0,
// so the difference is taken modulo one day, nearest to zero.
int32_t ElapsedSeconds(int32_t now, int32_t before) {
  int64_t elapsed = (static_cast<int64_t>(now) - before) % kSecondsPerDay;
  if (elapsed >= kSecondsPerDay / 2) elapsed -= kSecondsPerDay;
  if (elapsed < -kSecondsPerDay / 2) elapsed += kSecondsPerDay;
  return static_cast<int32_t>(elapsed);
}

}  // namespace

int64_t DivideRoundEven(int64_t n, int64_t d) {
  int64_t q = n / d;
  int64_t r = n % d;
  if (r < 0) {  // floor division, so the remainder lies in [0, d)
    q -= 1;
    r += d;
  }
  if (2 * r > d || (2 * r == d && q % 2 != 0)) ++q;
  return q;
}

void BlockDecoder::SetHighPassShift() {
  // A corner near 0.5 Hz at every rate: SampleRate / (2 pi 2^shift).
  double shift = s_.SampleRate > 0 ? std::nearbyint(std::log2(s_.SampleRate / 3.14159265)) : 0;
  s_.HighPassShift = shift < 0 ? 0 : static_cast<int32_t>(shift);
  s_.HighPassMean.fill(0);
}

void BlockDecoder::HandleDataBlock() {
  s_.BlockErrorSeen = false;
  const bool secondMark = s_.LeadByte == kSecondMarkLead;
  if (s_.BlockFill == s_.BlockLength() + 1) {
    StoreSamples(secondMark);
  } else {
    s_.ErrorLine = ";" + std::to_string(s_.GoodBlocks + s_.BadBlocks) + ";" +
                   std::to_string(s_.BlockFill - 1) + " Bytes";
    if (s_.SaveErrList) lists_.ErrorList.WriteLine(s_.ErrorLine);
    s_.BlockErrorSeen = true;
    ++s_.BadBlocks;
  }

  if (secondMark) CheckSecond();

  if (s_.PlotSecond == s_.PlotSeconds - 1) {
    // The last second of the plot window: the recording's head is settled (the data file sees
    // HeaderPending cleared), and what has been recorded so far goes to the data file.
    if (!s_.GpsTimeSeen) s_.PlaceholderWritten = true;
    s_.HeaderPending = false;
    if (s_.SaveStream && sink_) sink_->FlushRecordBuffer();
  }
  ++s_.SamplesSinceMark;
}

void BlockDecoder::StoreSamples(bool secondMark) {
  const int32_t channels = s_.ChannelCount;
  // Parameters are checked before they are taken, so a window always fits its buffer; a block
  // that would not fit is still counted but not stored rather than written past the end.
  const bool fits = s_.SampleFill >= 0 &&
                    static_cast<size_t>(s_.SampleFill) + channels <= s_.SampleBuffer.size();
  if (fits) {
    int32_t* out = s_.SampleBuffer.data() + s_.SampleFill;
    for (int32_t c = 0; c < channels; ++c) {
      int32_t x = DecodeSample(&s_.BlockBytes[kBytesPerChannel * c]);
      if (s_.HighPassOn) {
        int32_t y = x - s_.HighPassMean[c];
        int32_t d = y >= 0 ? (y >> s_.HighPassShift) : -((-y) >> s_.HighPassShift);
        s_.HighPassMean[c] += d;
        x = y;
      }
      out[c] = x;
    }
    s_.SecondMarks[s_.SampleFill] = secondMark ? 1 : 0;
    s_.SampleFill += channels;
  }
  ++s_.GoodBlocks;
  ++s_.BlocksThisSecond;
}

void BlockDecoder::CheckSecond() {
  // In the first plot window each mark is measured against the GPS second just before it.
  // Later marks are measured against the previous mark, which needs GPS time at that mark:
  // when it had none (the GPS locked after START), this mark only starts the check afresh.
  const bool measurable = s_.HeaderPending || s_.MarkTimeKnown;
  if (s_.HeaderPending) s_.MarkSecond = s_.GpsSecond - 1;
  s_.SpsErrorSeen = false;
  s_.SecErrorSeen = false;
  const int32_t rate = s_.SampleRate > 0 ? s_.SampleRate : 1;
  const int32_t elapsed = ElapsedSeconds(s_.GpsSecond, s_.MarkSecond);
  const int32_t expected = static_cast<int32_t>(DivideRoundEven(s_.SamplesSinceMark, rate));
  if (measurable && elapsed != expected) {
    ++s_.SecErrors;
    s_.SecLine = TimeStamp() + " ; " + std::to_string(elapsed - expected) + "; sec";
    s_.SecErrorSeen = true;
    if (s_.SaveErrList) lists_.ErrorList.WriteLine(s_.SecLine);
  }
  if (s_.SamplesSinceMark % rate != 0) {
    ++s_.SpsErrors;
    s_.SpsLine = TimeStamp() + " ; " + std::to_string(s_.SamplesSinceMark) + "; sps";
    s_.SpsErrorSeen = true;
    if (s_.SaveShift) lists_.ShiftList.WriteLine(s_.SpsLine);
    if (s_.SaveErrList) lists_.ErrorList.WriteLine(s_.SpsLine);
  }
  s_.SamplesSinceMark = 0;
  s_.MarkSecond = s_.GpsSecond;
  s_.MarkTimeKnown = s_.GpsTimeSeen;
}

std::string BlockDecoder::TimeStamp() const {
  return s_.GpsHour + ":" + s_.GpsMinute + ":" + s_.GpsSecondText;
}

void BlockDecoder::HandleGpsBlock() {
  s_.GpsErrorSeen = false;
  if (s_.GpsText.compare(0, 4, ">XPV") == 0) {
    s_.TempSeen = true;
    s_.TemperatureText = Positions(s_.GpsText, 5, 9);
  }
  if (Positions(s_.GpsText, 40, 43) == ">RTM") {
    ParseTimeMessage();
  } else {
    s_.ErrorLine = "GPS Block error";
    s_.GpsErrorSeen = true;
    if (s_.SaveErrList) lists_.ErrorList.WriteLine(s_.ErrorLine);
  }
}

void BlockDecoder::ParseTimeMessage() {
  const std::string& t = s_.GpsText;
  // A block that the next lead byte cut short carries a time message in part: the fields that
  // arrived whole are shown, but the recording takes its times only from complete messages.
  const bool complete = t.size() >= kLastTimeField && SevenBit(t);
  auto take = [&t](std::string& field, size_t first, size_t last) {
    if (t.size() >= last && SevenBit(std::string_view(t).substr(first - 1, last - first + 1))) {
      field = Positions(t, first, last);
    }
  };
  take(s_.GpsTimeOfDay, 5, 9);
  s_.GpsSecond = ReadDecimal(s_.GpsTimeOfDay);
  take(s_.GpsHour, 44, 45);
  take(s_.GpsMinute, 46, 47);
  take(s_.GpsSecondText, 48, 49);
  take(s_.GpsDay, 53, 54);
  take(s_.GpsMonth, 55, 56);
  take(s_.GpsYear, 59, 60);
  take(s_.GpsUtcOffset, 61, 62);
  take(s_.SatCount, 64, 65);
  if (!complete) return;

  s_.GpsTimeSeen = true;
  if (s_.SaveStream) {
    if (s_.FirstGpsPending) {
      s_.FirstGpsTime = s_.Clock();
      s_.FirstGpsPending = false;
      if (!s_.NoRecorderHeader) s_.TargetName = FormatTargetName(s_.FirstGpsTime, s_.DeviceNo);
    }
    if (s_.PlaceholderWritten) {
      s_.BlocksBeforeFirstGps = s_.BlocksSinceTime;
      s_.FirstGpsText = s_.GpsText;
      s_.PlaceholderWritten = false;
      s_.ShiftCapturePending = true;
      s_.PlaceholderToPatch = true;
    }
  }
  s_.BlocksSinceTime = 0;
}

void BlockDecoder::HandleShiftBlock(uint8_t high, uint8_t low) {
  s_.ShiftRaw = high * 128 + low;
  // One count is 1/409,600 s = 625/256 microseconds.
  s_.ShiftMicros = static_cast<int32_t>(DivideRoundEven(int64_t{s_.ShiftRaw} * 625, 256));
  if (s_.ShiftCapturePending) {
    ++s_.ShiftCount;
    if (s_.ShiftCount > 25) {
      s_.SavedShift = {high, low};
      s_.ShiftCapturePending = false;
    }
  }
  if (s_.SaveShift) {
    lists_.ShiftList.WriteLine(TimeStamp() + "; " + std::to_string(s_.ShiftRaw) + "; shift");
  }
}

std::string BlockDecoder::ShiftText(int32_t micros) {
  return std::to_string(micros) + " \xC2\xB5sec";
}

}  // namespace kuvo::stream
