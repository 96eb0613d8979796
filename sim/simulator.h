// A simulated recorder: produces the serial stream a KUVO recorder sends, second by second
// (boot lines, header block, data blocks with second marks, GPS and time-shift blocks), with
// optional faults. The same options and random seed always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kuvo::sim {

// kCounter tells each sample its own index: channel c of the n-th sample since the start (the
// first second's mark is n = 0) carries (3 n + c) mod 2^24 as a 24-bit two's complement value,
// so a sample read back was taken at the start time + n / rate, whatever was lost or moved on
// the way (CounterIndex gives n back). Amplitude, offset and noise do not apply to it.
// kEvents is the noise alone with bursts of known onset and length on every channel (see
// EventBursts): a cosine of the amplitude and frequency, each channel a third of a cycle on.
enum class Signal { kSine, kNoise, kSteps, kCounter, kEvents };

// Where kEvents puts its bursts: the first `First` seconds after the start, then every `Every`
// seconds, each `Seconds` long, this recorder's all `Moveout` seconds later (its distance from
// the source divided by the speed of the waves).
struct EventTimes {
  double First = 30, Every = 60, Seconds = 4, Moveout = 0;
};

struct Faults {
  // Chances per data block.
  double LostByte = 0;    // one payload byte is dropped
  double ExtraByte = 0;   // one stray 7-bit byte is added
  double ShortBlock = 0;  // the block ends one to three bytes early
  // Chances per second.
  double MissingSecond = 0;  // a whole second of data blocks is not sent
  double GpsWithoutTm = 0;   // the GPS block lacks its time message
  // At given seconds, counted from 0.
  std::vector<int64_t> LostSeconds = {};      // nothing of the second arrives: data, GPS and shift
  std::vector<int64_t> NoTimeMessageAt = {};  // the GPS block lacks its time message (PV kept)
  int64_t GpsOffFrom = 0, GpsOffTo = 0;  // no GPS blocks in [from, to); shift blocks still sent
  int64_t WrongTimeAt = -1;              // the GPS block of this second tells a time
  int64_t WrongTimeBy = 0;               // this many seconds off (PV and TM alike)
};

struct SimOptions {
  int32_t ChannelCount = 3;
  int32_t SampleRate = 100;
  int32_t Gain = 16;
  std::string DeviceNo = "017";
  std::string Version = "V2.1k";
  std::string ExperimentName = "FIELDTEST";  // E_NAME: shared by every recorder of a project
  Signal Wave = Signal::kSine;
  EventTimes Events;
  double Amplitude = 200'000;  // counts
  double Frequency = 1.0;      // Hz
  double NoiseCounts = 40;     // noise added to every signal
  int32_t Offset = 12'000;     // DC offset in counts, channel 1 (others scaled)
  // UTC start: year, month, day, hour, minute, second.
  int32_t Year = 2026, Month = 12, Day = 15, Hour = 12, Minute = 0, Second = 0;
  int32_t GpsUtcOffset = 18;
  int32_t Satellites = 7;
  char FixMode = '1';            // of the time message: 1, a 3-D fix
  char OffsetFlag = '1';         // of the time message: 1, the GPS-UTC offset is valid
  int32_t GpsLockAfter = 0;      // seconds without GPS blocks at the start
  int32_t TemperatureEvery = 0;  // every n-th GPS block in the temperature form (0: never)
  double Temperature = 23.5;
  bool BootLines = false;
  bool Header = false;
  Faults Fault;
  uint64_t RandomSeed = 1;
};

// A burst of kEvents: its first sample (the first at or after its onset, counted from the first
// second's mark as n = 0) and the samples it lasts.
struct Burst {
  int64_t First = 0;
  int64_t Samples = 0;
};
// The bursts that begin within the first `seconds` seconds.
std::vector<Burst> EventBursts(const SimOptions& options, int64_t seconds);

// The sample index n, 0 to 2^24 - 1, that a kCounter value of a channel tells.
int64_t CounterIndex(int32_t value, int32_t channel);

// Writes one 24-bit sample as four 7-bit bytes.
void EncodeSample(int32_t value, uint8_t* out);

// The TAIP PV and TM text of a GPS block (76 characters) for a UTC time.
std::string GpsBlockText(const SimOptions& options, int64_t utcSeconds, bool temperatureForm);

class Simulator {
 public:
  explicit Simulator(SimOptions options);

  // Boot lines and header block, as the recorder sends them when it starts (may be empty).
  std::vector<uint8_t> Preamble() const;
  // Appends the bytes of the next second to out.
  void NextSecond(std::vector<uint8_t>& out);
  // Convenience: preamble and n seconds.
  std::vector<uint8_t> Generate(int32_t seconds);

  const SimOptions& Options() const { return options_; }
  std::string HeaderText() const;

 private:
  double Uniform();   // [0, 1)
  double Gaussian();  // standard normal
  int32_t SampleValue(int32_t channel, int64_t sampleIndex);
  bool At(const std::vector<int64_t>& seconds) const;  // the current second is one of them
  void AppendDataBlock(std::vector<uint8_t>& out, uint8_t lead, int64_t sampleIndex);

  SimOptions options_;
  uint64_t state_;
  int64_t second_ = 0;    // seconds sent so far
  int64_t startUtc_ = 0;  // seconds since 2000-01-01 00:00:00 UTC
  int32_t gpsBlocks_ = 0;
  double shift_ = 1200;  // time shift in counts of 1/409,600 s, drifting slowly
};

}  // namespace kuvo::sim
