// miniSEED records filed as a user asked: one file per stream and input in a folder, or an SDS
// archive (YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY, one file per stream and UTC day).
// Records are only ever appended to a day file; samples that an earlier input already put
// there are left out, so converting the same recording again changes nothing.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/mseed_trace.h"

namespace kuvo::archive {

// The times a stream's records already hold, by UTC day.
class StreamCoverage {
 public:
  StreamCoverage(std::filesystem::path root, StreamCode code, Micros period);

  // True when an earlier input already holds a sample at t (within half a sample period).
  bool Covers(Micros t) {
    if (t < dayStart_ || t >= dayStart_ + kMicrosPerDay) Load(t);
    if (day_->empty()) return false;
    return Search(t);
  }
  // What this input wrote; it counts once the input is finished.
  void Wrote(const RecordSpan& span);
  void EndInput();
  // Why a day file could not be read (it is then left alone), or empty.
  const std::string& Failure() const { return failure_; }

 private:
  struct Interval {
    Micros First, Last;
  };
  void Load(Micros t);
  bool Search(Micros t);
  void SortAndMerge(std::vector<Interval>& intervals) const;

  std::filesystem::path root_;
  StreamCode code_;
  Micros tolerance_;
  std::map<Micros, std::vector<Interval>> days_;
  std::vector<Interval>* day_ = nullptr;
  Micros dayStart_ = 1;  // no day loaded yet
  size_t cursor_ = 0;
  std::vector<Interval> written_;
  std::string failure_;
};

class SdsArchive : public RecordSink {
 public:
  explicit SdsArchive(std::filesystem::path root) : root_(std::move(root)) {}
  ~SdsArchive() override;

  static std::filesystem::path DayFile(const std::filesystem::path& root, const StreamCode& code,
                                       Micros day);
  // What the archive holds of a stream (one object per stream, kept by the archive).
  StreamCoverage& Coverage(const StreamCode& code, Micros period);
  void Record(const StreamCode& code, const RecordSpan& span, std::span<const char> bytes) override;
  // An input is finished: its records count as held, and its day files are closed.
  void EndInput();
  // Day files opened from now on take each record straight to the system, unbuffered: readers
  // of the archive see it at once, and a writer that is killed leaves only whole records.
  void WriteThrough() { writeThrough_ = true; }
  // The first failure to read or write a day file, or empty.
  std::string Failure() const;
  // Also gives every record written to `sink` (the SeedLink server), after its day file.
  void Tap(RecordSink* sink) { tap_ = sink; }
  // Day files written to by the current input.
  const std::vector<std::filesystem::path>& Touched() const { return touched_; }

 private:
  struct Open {
    StreamCode Code;
    Micros Day;
    std::FILE* File;
  };
  void Close(Open& o);

  std::filesystem::path root_;
  std::vector<std::pair<StreamCode, std::unique_ptr<StreamCoverage>>> coverage_;
  std::vector<Open> open_;
  std::vector<std::filesystem::path> touched_;
  std::string failure_;
  bool writeThrough_ = false;
  RecordSink* tap_ = nullptr;
};

// One file per stream in a folder: NET.STA.LOC.CHA.<name>.mseed, written anew.
class FolderOutput : public RecordSink {
 public:
  FolderOutput(std::filesystem::path dir, std::string name)
      : dir_(std::move(dir)), name_(std::move(name)) {}
  ~FolderOutput() override;

  std::filesystem::path FileOf(const StreamCode& code) const;
  void Record(const StreamCode& code, const RecordSpan& span, std::span<const char> bytes) override;
  void Close();
  const std::string& Failure() const { return failure_; }
  const std::vector<std::filesystem::path>& Files() const { return files_; }

 private:
  std::filesystem::path dir_;
  std::string name_;
  std::vector<std::pair<StreamCode, std::FILE*>> open_;
  std::vector<std::filesystem::path> files_;
  std::string failure_;
};

}  // namespace kuvo::archive
