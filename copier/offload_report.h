// The offload report: per day directory what was copied (files, bytes) and what the recordings
// in it hold (first and last sample, recorded hours, gaps, GPS-timed share, bad blocks), set
// against what the card's Config.txt says the recorder should have written, with the days that
// hold clearly less than that flagged at the top. Built from what one copy operation copied;
// written beside its manifest as text and as a picture.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "copier/recording_summary.h"
#include "platform/files/file_ops.h"

namespace kuvo::copier {

// A day holds clearly less than expected below this share of the bytes the set-up gives for the
// time it should cover.
inline constexpr double kShortDayShare = 0.9;
// The recording's end is flagged when it lies further back than this before the offload.
inline constexpr double kEndedEarlySeconds = 86400;
// Missing days are listed one by one up to this many in a row.
inline constexpr int kMaxMissingRows = 31;

// One file of the copy, with what the reader of recordings made of it.
struct ReportFile {
  std::string Path;  // below the copy's directory: "131029/DATA0002.BIN", or the log's name
  uint64_t Bytes = 0;
  SummaryResult Summary;
};

struct ReportInput {
  std::string CardLabel;
  std::string BaseName;   // of the manifest, report and picture
  std::string Operation;  // "Copy All" or "Copy Last"
  std::time_t OffloadTime = 0;
  std::vector<std::string> Targets;
  // The card's Config.txt as lines, or nullopt when the card holds none (or it can't be read).
  std::optional<std::vector<std::string>> ConfigLines;
  std::optional<platform::VolumeSpace> CardSpace;
  std::vector<ReportFile> Files;     // every file copied, day files and the log
  bool RecordingsRead = false;       // a reader of recordings was at hand
  std::string LogName;               // the recorder's log, when the card holds one
  std::string LogError;              // why the log could not be copied; empty when it was
  std::vector<std::string> Refused;  // links and special files on the card, not copied
  // The card holds days before the first one copied (Copy Last): the recording began before
  // it, so that day is judged from its start, as Copy All judges it, not from its first sample.
  bool DaysBefore = false;
  // The sensor the recordings' noise was read through (its description); empty: none, counts.
  std::string Sensor;
};

// What the recorder should have written, from the card's Config.txt by the card formula of the
// set-up editor.
struct Expectation {
  bool Known = false;
  std::string Why;  // when not known
  int Rate = 0;
  int Channels = 0;
  double GpsDuty = 0;
  double BytesPerSecond = 0;
};

struct DayReport {
  std::string Name;
  bool Missing = false;             // no directory for this date between two that exist
  std::optional<std::time_t> Date;  // UTC midnight of the day, from its name or its samples
  uint64_t Files = 0;
  uint64_t Bytes = 0;
  int Recordings = 0;                   // files the reader summarised
  std::vector<std::string> Unreadable;  // "path: why"
  std::optional<double> FirstSample, LastSample;
  std::vector<TimeSpan> Recorded;  // recorded stretches (inside the day where its date is known)
  double RecordedSeconds = 0;
  int Gaps = 0;
  double GapSeconds = 0;
  double GpsSeconds = 0;  // recorded seconds timed by GPS
  uint64_t BadBlocks = 0;
  double ExpectedSeconds = 0;  // the time the day should cover; 0 when not judged
  double ExpectedBytes = 0;
  bool Short = false;              // holds clearly less than expected
  std::vector<int> DeadChannels;   // on its UTC date (see NoiseDay)
  std::vector<int> NoisyChannels;  // above the NHNM on its UTC date, all day or in some hours
};

// One channel's noise on one UTC day, from every file of the copy. In counts without a sensor:
// the power is then not set against the noise models, and only a dead channel is flagged. With
// one, in acceleration and set against Peterson's NLNM and NHNM (as kuvo qc gives it); a
// channel above the NHNM is flagged too, by its median or, where the median lies below, by the
// hours above it.
struct NoiseDay {
  double Day = 0;   // UTC seconds since 1970-01-01 of its midnight
  int Channel = 0;  // 1 to 3
  quality::SampleStats Samples;
  size_t Segments = 0;  // hour-long PPSD segments that start this day
  // Their 1-10 Hz power's median, dB rel. 1 count^2/Hz, or with a sensor dB rel. 1
  // (m/s^2)^2/Hz and how far it lies above the models averaged at the same periods.
  std::optional<double> MedianDb, AboveNlnmDb, AboveNhnmDb;
  // With a sensor: how many segments lie above the NHNM and below the NLNM.
  std::optional<quality::SegmentsOutsideModels> Outside;

  bool AboveNhnm() const { return AboveNhnmDb && *AboveNhnmDb > 0; }
  // Loud for part of the day only: some segments above the NHNM, their median not.
  bool PartlyAboveNhnm() const { return !AboveNhnm() && Outside && Outside->AboveNhnm > 0; }
};

struct OffloadReport {
  ReportInput Input;
  Expectation Expected;
  std::vector<DayReport> Days;  // in name order, missing days in their place
  std::vector<std::string> Flags;
  uint64_t Files = 0, Bytes = 0;  // all copied, the log included
  std::vector<NoiseDay> Noise;    // by day, then channel
};

Expectation ExpectationFromConfig(const std::optional<std::vector<std::string>>& configLines);
OffloadReport BuildOffloadReport(ReportInput input);

// The day a directory name stands for, when it is one in the recorder's form YYMMDD.
std::optional<std::time_t> DateOfDayName(const std::string& name);

// The report as text, lines ending in CR LF.
std::string ReportText(const OffloadReport& report);

}  // namespace kuvo::copier
