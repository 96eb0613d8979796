// The state of one acquisition run of a live viewer: parameters, switches, reader state,
// buffers, counters, GPS fields and the recording hand-over, shared by every decoding step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "stream/gps_time.h"

namespace kuvo::stream {

// The most channels a recorder has; every per-channel array holds this many entries.
constexpr int32_t kMaxChannels = 3;
// Bytes of one data block's payload per channel.
constexpr int32_t kBytesPerChannel = 4;

// Buffer sizes of a program: the sample buffer holds one plot window (or plotter row), the
// record buffer what is recorded between two writes to the data file.
struct StreamCapacity {
  int32_t Samples;
  int32_t RecordBytes;
  int32_t DefaultPlotSeconds;
};
constexpr StreamCapacity kMonitorCapacity{76'800, 400'000, 8};
constexpr StreamCapacity kPlotterCapacity{1'080'000, 6'000'000, 20};

// True when a run can decode with these parameters: the per-channel arrays hold the channels
// and one second of samples fits the sample buffer. Anything else would divide by zero or
// write outside a buffer, so parameters from outside (a config file, a received header) are
// checked with this before they are taken.
bool ParametersFit(int32_t channelCount, int32_t sampleRate, const StreamCapacity& capacity);

struct StreamState {
  explicit StreamState(const StreamCapacity& capacity = kMonitorCapacity);

  StreamCapacity Capacity;

  // Acquisition parameters: screen defaults, replaced by config.txt or a received header.
  int32_t ChannelCount = 3;
  int32_t Gain = 16;
  int32_t SampleRate = 100;
  std::string DeviceNo = "000";
  std::string VersionText = "n/a";
  int32_t BlockLength() const { return kBytesPerChannel * ChannelCount; }

  // Run switches, read from the window at START.
  bool SaveStream = false;
  bool SaveErrList = false;
  bool SaveShift = false;
  bool HighPassOn = false;
  bool ResetOffset = true;
  bool AutoScale = false;
  bool UseExtHeader = true;
  bool ExtHeaderLoaded = false;

  // Reader state.
  bool StopRequested = false;
  uint8_t LeadByte = 0;
  uint8_t NextByte = 0;
  bool LeadPending = false;
  std::array<uint8_t, kBytesPerChannel * kMaxChannels + 1> BlockBytes{};
  int32_t BlockFill = 1;  // 1 + the number of bytes stored
  // The recording header: composed at START or received from the recorder.
  std::string HeaderBytes;
  int32_t HeaderLength() const { return static_cast<int32_t>(HeaderBytes.size()); }
  std::string GpsText;
  std::string BootLine;

  // What is to be recorded; emptied by every write to the data file.
  std::vector<uint8_t> RecordBuffer;
  int32_t RecordFill() const { return static_cast<int32_t>(RecordBuffer.size()); }

  // Samples of the current plot window: row r, channel c at r * ChannelCount + c.
  std::vector<int32_t> SampleBuffer;
  int32_t SampleFill = 0;
  std::vector<uint8_t> SecondMarks;  // 1 at a row's channel-1 entry when it began a second
  int32_t HighPassShift = 0;
  std::array<int32_t, kMaxChannels> HighPassMean{};

  // Counters and what the last block found.
  int32_t GoodBlocks = 0;
  int32_t BadBlocks = 0;
  int32_t BlocksThisSecond = 0;
  int32_t SamplesSinceMark = 0;
  int32_t SpsErrors = 0;
  int32_t SecErrors = 0;
  bool BlockErrorSeen = false;
  bool SpsErrorSeen = false;
  bool SecErrorSeen = false;
  std::string ErrorLine;
  std::string SpsLine;
  std::string SecLine;
  int32_t MarkSecond = 0;
  bool MarkTimeKnown = false;  // GPS time was known at the previous second mark

  // GPS and time shift; the texts keep their values across runs.
  std::string GpsTimeOfDay;
  int32_t GpsSecond = 0;
  std::string GpsHour, GpsMinute, GpsSecondText, GpsDay, GpsMonth, GpsYear, GpsUtcOffset;
  std::string SatCount;
  std::string TemperatureText;
  bool TempSeen = false;
  bool GpsTimeSeen = false;  // a complete GPS time message has come in this run
  bool GpsErrorSeen = false;
  int32_t BlocksSinceGps = 0;
  int32_t BlocksSinceTime = 0;
  int32_t ShiftRaw = 0;
  int32_t ShiftMicros = 0;
  int32_t ShiftCount = 0;
  // The time fields of the last time message, as one clock.
  GpsClock Clock() const;

  // Hand-over to the data file.
  bool NoRecorderHeader = true;
  bool HeaderPending = true;  // the first plot window is still being collected
  bool FirstGpsPending = true;
  GpsClock FirstGpsTime;
  std::string TargetName;
  bool PlaceholderWritten = false;
  int32_t BlocksBeforeFirstGps = 0;
  std::string FirstGpsText;
  bool ShiftCapturePending = false;
  bool PlaceholderToPatch = false;
  std::array<uint8_t, 2> SavedShift{};

  // Plot window bookkeeping.
  int32_t PlotSecond = 0;
  int32_t PlotSeconds = 8;
  bool Redraw = true;

  // Resets the switches' dependants, counters, flags and buffers for a new run, as START does.
  // Parameters, GPS texts, TempSeen, SavedShift, TargetName and PlotSeconds carry over.
  void ResetForRun();
  // Resets the recording hand-over for a data file that follows another in the same run (the
  // files are rolled): the decoding goes on as it was.
  void ResetForNextFile();
};

}  // namespace kuvo::stream
