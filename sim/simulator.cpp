// The simulated recorder's stream.
#include "sim/simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "common/civil_date.h"
#include "common/converter.h"

namespace kuvo::sim {
namespace {

// Builds the byte stream a recorder would send: Generate writes the preamble and then calls
// NextSecond once per second, which appends blocks that start with a lead byte of 0x80 or above.
// Encoded sample bytes stay below 0x80, so a lead byte stands out among them. The second count,
// the GPS block count, the wandering 0xB0 value and one random state carry over between seconds.
// Adding, dropping or reordering random draws therefore changes the noise and faults that come
// later.
constexpr int64_t kSecondsPerDay = 86'400;

// XORs all characters of the message and appends the result as two hexadecimal digits and "<":
// "AB" would become "AB03<".
std::string Checksummed(std::string message) {
  unsigned sum = 0;
  for (char c : message) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "%02X<", sum & 0xFF);
  return message + tail;
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The first sample at or after `seconds` (a hair's breadth early counts as on time).
int64_t FirstSampleAt(double seconds, int32_t rate) {
  return static_cast<int64_t>(std::ceil(seconds * rate - 1e-6));
}

// The burst k of kEvents, whether or not it has begun.
Burst BurstOf(const EventTimes& e, int32_t rate, int64_t k) {
  const double onset = e.First + static_cast<double>(k) * e.Every + e.Moveout;
  const int64_t first = FirstSampleAt(onset, rate);
  // The end is rounded like the start: an onset at 2.0 s lasting 0.5 s at 100 samples per second
  // gives first sample 200, end 250 and so 50 samples.
  return {first, FirstSampleAt(onset + e.Seconds, rate) - first};
}

// The burst that sample n belongs to, with the time since its onset.
std::optional<double> InBurst(const EventTimes& e, int32_t rate, int64_t n) {
  if (!(e.Every > 0)) return std::nullopt;
  const double t = static_cast<double>(n) / rate;
  const auto k = static_cast<int64_t>(std::floor((t - e.First - e.Moveout) / e.Every));
  // Rounding may put a burst's first sample a hair before its onset, where floor still gives the
  // burst before; hence k + 1 is tried too.
  for (int64_t near : {k, k + 1}) {
    if (near < 0) continue;
    const Burst b = BurstOf(e, rate, near);
    if (n >= b.First && n < b.First + b.Samples) {
      return t - (e.First + static_cast<double>(near) * e.Every + e.Moveout);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Burst> EventBursts(const SimOptions& o, int64_t seconds) {
  std::vector<Burst> bursts;
  if (!(o.Events.Every > 0)) return bursts;
  for (int64_t k = 0;; ++k) {
    const Burst b = BurstOf(o.Events, o.SampleRate, k);
    if (b.First >= seconds * o.SampleRate) break;
    if (b.First >= 0) bursts.push_back(b);
  }
  return bursts;
}

// Undoes the counter signal of SampleValue; indexes repeat after 2^24 samples. Channel 1 with
// value 16 gives base 15 and index 5. On channel 0, index 5592406 arrives as 2, and adding 2^24
// gives 16777218, three times the index.
int64_t CounterIndex(int32_t value, int32_t channel) {
  // 3 n lies below 3 * 2^24 and is one of base, base + 2^24, base + 2 * 2^24: the one that
  // three divides (2^24 leaves 1 when divided by 3).
  constexpr int64_t kWrap = int64_t{1} << 24;
  const int64_t base = ((static_cast<int64_t>(value) - channel) % kWrap + kWrap) % kWrap;
  for (int64_t k = 0; k < 3; ++k) {
    if ((base + k * kWrap) % 3 == 0) return (base + k * kWrap) / 3;
  }
  return -1;  // not reached
}

// Splits the low 24 bits into 7, 7, 7 and 3 bits, highest first. 1001 becomes 00 00 7D 01 and -1
// becomes 7F 7F 7F 07.
void EncodeSample(int32_t value, uint8_t* out) {
  const uint32_t u = static_cast<uint32_t>(value) & 0xFFFFFF;
  out[0] = (u >> 17) & 0x7F;
  out[1] = (u >> 10) & 0x7F;
  out[2] = (u >> 3) & 0x7F;
  out[3] = u & 0x07;
}

std::string GpsBlockText(const SimOptions& o, int64_t utcSeconds, bool temperatureForm) {
  // Rounds down for negative times as well: -1 gives day -1 and second 86399, where plain division
  // would give day 0.
  const int64_t days = utcSeconds >= 0 ? utcSeconds / kSecondsPerDay
                                       : (utcSeconds - kSecondsPerDay + 1) / kSecondsPerDay;
  const int64_t sod = utcSeconds - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  const int64_t gpsTime = (sod + o.GpsUtcOffset) % kSecondsPerDay;

  char field[96];
  std::string pv = temperatureForm ? ">XPV" : ">RPV";
  if (temperatureForm) {
    std::snprintf(field, sizeof field, "%+05.1f", o.Temperature);
  } else {
    std::snprintf(field, sizeof field, "%05lld", static_cast<long long>(gpsTime));
  }
  // Both forms give five characters here, which keeps the first message at 39 characters with its
  // checksum; NextSecond relies on that to find the second one.
  pv += std::string(field).substr(0, 5);
  pv += "+4807350";   // latitude
  pv += "+01134560";  // longitude
  pv += "000000";     // speed, heading
  pv += "12;*";       // source and age of the fix
  std::snprintf(field, sizeof field, "%02lld%02lld%02lld000%02lld%02lld%04lld%02d%c%02d%c00000;*",
                static_cast<long long>(sod / 3600), static_cast<long long>(sod % 3600 / 60),
                static_cast<long long>(sod % 60), static_cast<long long>(date.Day),
                static_cast<long long>(date.Month), static_cast<long long>(date.Year),
                o.GpsUtcOffset % 100, o.FixMode, o.Satellites % 100, o.OffsetFlag);
  return Checksummed(pv) + Checksummed(std::string(">RTM") + field);
}

Simulator::Simulator(SimOptions options) : options_(std::move(options)) {
  state_ = options_.RandomSeed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  startUtc_ = DaysFromCivil(options_.Year, options_.Month, options_.Day) * kSecondsPerDay +
              options_.Hour * 3600 + options_.Minute * 60 + options_.Second;
}

// Scales 53 random bits to 0 <= x < 1. As 1 is never returned, a fault rate of 1 strikes each time
// and Uniform() * length stays below length.
double Simulator::Uniform() {
  // splitmix64: small, fast and the same on every platform.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Box-Muller: two uniform draws give one value with mean 0 and deviation 1. The lower bound on u1
// keeps the logarithm finite.
double Simulator::Gaussian() {
  double u1 = Uniform();
  double u2 = Uniform();
  if (u1 < 1e-300) u1 = 1e-300;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Version, device, experiment, gain, channel count and sample rate follow the options; the rest is
// fixed, so S_TIME stays 00:00:00 whatever the start time.
std::string Simulator::HeaderText() const {
  char rate[8];
  std::snprintf(rate, sizeof rate, "%d", options_.SampleRate);
  return "MOLV_V=" + options_.Version + ";DEV_NO=" + options_.DeviceNo +
         ";E_NAME=" + options_.ExperimentName + ";P_AMPL=" + std::to_string(options_.Gain) +
         ";CH_NUM=" + std::to_string(options_.ChannelCount) + ";S_RATE=" + rate +
         ";D_FILT=31;C_MODE=0;A_CHOP=1;F_TIME=30;GPS_TI=5;GPS_OF=0;A_FILT=0;A_PHAS=0;"
         "GPS_ON=0;ACQ_ON=0;PLL_XO=0;V_TCXO=0;GPS_PO=N/A;S_TIME=00:00:00;S_DATE=00/00/00;"
         "D_VOLT=0;E_VOLT=0;B_VOLT=0;DAT_NO=001";
}

std::vector<uint8_t> Simulator::Preamble() const {
  std::vector<uint8_t> out;
  if (options_.BootLines) {
    const std::string lines[] = {
        "KUVO boot",
        "Firmware " + options_.Version + ", recorder " + options_.DeviceNo,
        "SD card mounted, config.txt read",
        "GPS receiver on, waiting for fix",
        "Acquisition started",
    };
    for (const std::string& line : lines) {
      out.push_back(0xF8);
      AppendText(out, "\n" + line + "\r");
    }
  }
  if (options_.Header) {
    out.push_back(0xF0);
    AppendText(out, HeaderText());
  }
  return out;
}

int32_t Simulator::SampleValue(int32_t channel, int64_t sampleIndex) {
  if (options_.Wave == Signal::kCounter) {
    const uint32_t u = static_cast<uint32_t>(sampleIndex * 3 + channel) & 0xFFFFFF;
    return static_cast<int32_t>(u << 8) >> 8;  // the 24-bit value, sign-extended
  }
  const double t = static_cast<double>(sampleIndex) / options_.SampleRate;
  const double phase = 2.0 * std::numbers::pi * (options_.Frequency * t + channel / 3.0);
  double v = 0;
  switch (options_.Wave) {
    case Signal::kSine:
      v = options_.Amplitude * std::sin(phase);
      break;
    case Signal::kNoise:
      v = options_.Amplitude / 3.0 * Gaussian();
      break;
    case Signal::kSteps:
      v = std::sin(phase) >= 0 ? options_.Amplitude : -options_.Amplitude;
      break;
    case Signal::kEvents:
      // The phase runs from the burst's own onset, not from sample 0. Between bursts v stays 0,
      // leaving only offset and noise.
      if (const std::optional<double> since =
              InBurst(options_.Events, options_.SampleRate, sampleIndex)) {
        v = options_.Amplitude *
            std::cos(2.0 * std::numbers::pi * (options_.Frequency * *since + channel / 3.0));
      }
      break;
    case Signal::kCounter:
      break;
  }
  // Channels 0, 1 and 2 get 1, 0.25 and -0.5 times the offset. The noise is drawn even when
  // NoiseCounts is 0, so that setting does not shift later draws.
  v += options_.Offset * (1.0 - channel * 0.75) + options_.NoiseCounts * Gaussian();
  return static_cast<int32_t>(std::clamp<long>(std::lround(v), kConverterMin, kConverterMax));
}

void Simulator::AppendDataBlock(std::vector<uint8_t>& out, uint8_t lead, int64_t sampleIndex) {
  // Three channels of four bytes, with spare room for the extra byte; ChannelCount must not exceed
  // 3.
  uint8_t payload[4 * 3 + 4];
  int32_t length = 4 * options_.ChannelCount;
  for (int32_t c = 0; c < options_.ChannelCount; ++c) {
    EncodeSample(SampleValue(c, sampleIndex), &payload[4 * c]);
  }
  const Faults& f = options_.Fault;
  // Each rate is tested before drawing, so a fault that is off uses up no random number. Faults
  // can combine: 12 bytes may lose one and gain one, which gives the right length with shifted
  // content.
  if (f.LostByte > 0 && Uniform() < f.LostByte) {
    int32_t at = static_cast<int32_t>(Uniform() * length);
    std::copy(payload + at + 1, payload + length, payload + at);
    --length;
  }
  if (f.ShortBlock > 0 && Uniform() < f.ShortBlock) {
    length -= 1 + static_cast<int32_t>(Uniform() * 3);
    if (length < 0) length = 0;
  }
  if (f.ExtraByte > 0 && Uniform() < f.ExtraByte) payload[length++] = 0x55;
  out.push_back(lead);
  out.insert(out.end(), payload, payload + length);
}

bool Simulator::At(const std::vector<int64_t>& seconds) const {
  return std::find(seconds.begin(), seconds.end(), second_) != seconds.end();
}

void Simulator::NextSecond(std::vector<uint8_t>& out) {
  const SimOptions& o = options_;
  const size_t from = out.size();
  const int64_t utc =
      startUtc_ + second_ + (second_ == o.Fault.WrongTimeAt ? o.Fault.WrongTimeBy : 0);
  const bool dataMissing = o.Fault.MissingSecond > 0 && Uniform() < o.Fault.MissingSecond;
  const int64_t firstSample = second_ * o.SampleRate;

  // The second's first sample has lead 0x90 and goes before the GPS and 0xB0 blocks; the loop
  // below sends the others with 0x80.
  if (!dataMissing) AppendDataBlock(out, 0x90, firstSample);

  // GpsOffTo is not included: 10 to 12 silences seconds 10 and 11.
  const bool gpsOff = second_ >= o.Fault.GpsOffFrom && second_ < o.Fault.GpsOffTo;
  if (second_ >= o.GpsLockAfter && !gpsOff) {
    ++gpsBlocks_;
    const bool temperature = o.TemperatureEvery > 0 && gpsBlocks_ % o.TemperatureEvery == 0;
    std::string text = GpsBlockText(o, utc, temperature);
    if ((o.Fault.GpsWithoutTm > 0 && Uniform() < o.Fault.GpsWithoutTm) ||
        At(o.Fault.NoTimeMessageAt)) {
      // The first message takes 39 characters, so this overwrites the tag ">RTM" without moving
      // what follows.
      text.replace(39, 4, ">RXX");
    }
    out.push_back(0xA0);
    AppendText(out, text);
  }

  // A random walk in steps of up to 4, held within 14 bits to fit two 7-bit bytes: 1000 is sent as
  // 7 and 104.
  shift_ += (Uniform() - 0.5) * 8.0;
  shift_ = std::clamp(shift_, 0.0, 16383.0);
  const int32_t raw = static_cast<int32_t>(shift_);
  out.push_back(0xB0);
  out.push_back(static_cast<uint8_t>(raw >> 7));
  out.push_back(static_cast<uint8_t>(raw & 0x7F));

  if (!dataMissing) {
    for (int32_t i = 1; i < o.SampleRate; ++i) AppendDataBlock(out, 0x80, firstSample + i);
  }
  // Bytes lost on the way: the recorder went on, so its state did too.
  if (At(o.Fault.LostSeconds)) out.resize(from);
  ++second_;
}

// Calling again repeats the preamble but goes on from the second reached; zero or less gives the
// preamble alone.
std::vector<uint8_t> Simulator::Generate(int32_t seconds) {
  std::vector<uint8_t> out = Preamble();
  for (int32_t i = 0; i < seconds; ++i) NextSecond(out);
  return out;
}

}  // namespace kuvo::sim
