// miniSEED records filed as a user asked: one file per stream and input in a folder, or an SDS
// archive (YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY, one file per stream and UTC day).
// A day file is written under its lock and checked against what it holds at that moment, so
// that writers side by side (two converters, a converter and the station recorder) never write
// a sample twice: a sample it already holds is left out, one it holds with another value is a
// conflict (left out and told). Its records stay in time order, their sequence numbers going on
// from those already there. Converting the same recording again changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/mseed_trace.h"
#include "archive/sds_day_file.h"

namespace kuvo::archive {

// A file of a stream that did not get all of an input's samples for it.
struct IncompleteFile {
  StreamCode Code;
  std::filesystem::path File;
  std::string Reason;
  // The stream's samples of the input are in the archive up to here (none: not known).
  std::optional<Micros> WrittenUpTo;
};

// A run of samples that the archive holds with other values: not written.
struct ConflictRun {
  StreamCode Code;
  Micros First = 0;
  int64_t Samples = 0;
};

// What became of an input.
struct WriteReport {
  std::vector<std::filesystem::path> Written;  // files that took new records
  std::vector<IncompleteFile> Incomplete;
  std::vector<ConflictRun> Conflicts;  // the first ones
  int64_t ConflictsNotListed = 0;      // runs after those
  bool Complete() const { return Incomplete.empty() && Conflicts.empty(); }
};

// "XX.K017..DHZ not complete: <reason>; written up to <time> UTC" (or "none of it written").
std::string Describe(const IncompleteFile& file);
// "XX.K017..DHZ at <time> UTC: the archive holds other values; 12 samples not written", or
// without the count "...; not written from there".
std::string Describe(const ConflictRun& run, bool counted = true);

class SdsArchive : public RecordSink {
 public:
  // `waiting`: what a stream's records may take in memory before they are written.
  explicit SdsArchive(std::filesystem::path root, size_t waiting = 4 << 20);
  ~SdsArchive() override;

  static std::filesystem::path DayFile(const std::filesystem::path& root, const StreamCode& code,
                                       Micros day);
  void Record(const StreamCode& code, const RecordSpan& span, std::span<const char> bytes) override;
  // Every record goes into its day file at once, unbuffered, so that readers of the archive see
  // it at once and a writer that is killed leaves only whole records. Else records wait (a few
  // MB a stream) and are written together, made durable before the day file is unlocked.
  void WriteThrough() { writeThrough_ = true; }
  // An input is finished: what waits is written, its day files are closed, and what became of
  // it is returned. The next input starts with a report of its own.
  WriteReport EndInput();
  // What became of the current input so far.
  const WriteReport& Report() const { return report_; }
  // Also gives every record written to `sink` (the SeedLink server), as its day file took it.
  void Tap(RecordSink* sink) { tap_ = sink; }

 private:
  struct Stream;
  Stream& StreamOf(const StreamCode& code);
  void Commit(Stream& s);
  void PutAside(Stream& s);
  void Verdict(Stream& s, Micros time, Micros period, bool conflict);

  std::filesystem::path root_;
  std::vector<std::unique_ptr<Stream>> streams_;
  size_t waiting_;
  WriteReport report_;
  bool writeThrough_ = false;
  RecordSink* tap_ = nullptr;
};

// One file per stream in a folder: NET.STA.LOC.CHA.<name>.mseed, always a new file (one that
// is there is never replaced, nor one reached through a symbolic link).
class FolderOutput : public RecordSink {
 public:
  FolderOutput(std::filesystem::path dir, std::string name);
  ~FolderOutput() override;

  std::filesystem::path FileOf(const StreamCode& code) const;
  void Record(const StreamCode& code, const RecordSpan& span, std::span<const char> bytes) override;
  // Writes what waits and closes the files (made durable first); returns what became of them.
  WriteReport Close();

 private:
  struct File;
  void Flush(File& f);
  void Fail(File& f, const std::string& reason);

  std::filesystem::path dir_;
  std::string name_;
  std::vector<std::unique_ptr<File>> files_;
  WriteReport report_;
};

}  // namespace kuvo::archive
