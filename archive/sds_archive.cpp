// Filing miniSEED records in an SDS archive or in a folder.
#include "archive/sds_archive.h"

#include <libmseed.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace kuvo::archive {
namespace {

namespace fs = std::filesystem;

std::string Padded(int32_t value, int width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, '0') +
         text;
}

std::string Reason(const fs::path& path, const char* what) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

StreamCoverage::StreamCoverage(fs::path root, StreamCode code, Micros period)
    : root_(std::move(root)), code_(std::move(code)), tolerance_(period / 2) {}

void StreamCoverage::Load(Micros t) {
  const Micros day = DayStart(t);
  dayStart_ = day;
  cursor_ = 0;
  auto found = days_.find(day);
  if (found != days_.end()) {
    day_ = &found->second;
    return;
  }
  std::vector<Interval>& intervals = days_[day];
  day_ = &intervals;
  const fs::path path = SdsArchive::DayFile(root_, code_, day);
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  // None, or one made by a writer that was stopped before its first record.
  if (ec || size == 0) return;

  MSFileParam* file = nullptr;
  MSRecord* record = nullptr;
  int status;
  off_t at = 0;
  uintmax_t end = 0;
  while ((status = ms_readmsr_r(&file, &record, path.c_str(), 0, &at, nullptr, 1, 0, 0)) ==
         MS_NOERROR) {
    intervals.push_back({record->starttime, msr_endtime(record)});
    end = static_cast<uintmax_t>(at) + static_cast<uintmax_t>(record->reclen);
  }
  ms_readmsr_r(&file, &record, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  if (status != MS_ENDOFFILE || end != size) {
    // Not a day file we can read, or one whose last record was cut off (a power cut while it
    // was written): records appended behind it could not be read, so nothing goes into it.
    if (failure_.empty()) {
      failure_ = status != MS_ENDOFFILE
                     ? "cannot read " + path.string() + " as miniSEED; left alone"
                     : path.string() + " ends in a record cut off; left alone";
    }
    intervals.assign(1, {day, day + kMicrosPerDay});
  }
  SortAndMerge(intervals);
}

void StreamCoverage::SortAndMerge(std::vector<Interval>& intervals) const {
  std::sort(intervals.begin(), intervals.end(),
            [](const Interval& a, const Interval& b) { return a.First < b.First; });
  // Records that follow each other sample by sample make one interval.
  std::vector<Interval> merged;
  for (const Interval& i : intervals) {
    if (!merged.empty() && i.First <= merged.back().Last + 2 * tolerance_) {
      merged.back().Last = std::max(merged.back().Last, i.Last);
    } else {
      merged.push_back(i);
    }
  }
  intervals.swap(merged);
}

bool StreamCoverage::Search(Micros t) {
  std::vector<Interval>& v = *day_;
  if (cursor_ > 0 && v[cursor_ - 1].Last + tolerance_ >= t) {
    // Back in time (an overlap in the recording): look again from the start.
    cursor_ = static_cast<size_t>(
        std::lower_bound(v.begin(), v.end(), t,
                         [this](const Interval& i, Micros x) { return i.Last + tolerance_ < x; }) -
        v.begin());
  }
  while (cursor_ < v.size() && v[cursor_].Last + tolerance_ < t) ++cursor_;
  return cursor_ < v.size() && v[cursor_].First - tolerance_ <= t;
}

void StreamCoverage::Wrote(const RecordSpan& span) {
  // Records that follow each other make one interval, so that a long input (a station that
  // records for months) keeps a few intervals rather than one per record.
  if (!written_.empty() && span.Start >= written_.back().First &&
      span.Start <= written_.back().Last + 2 * tolerance_) {
    written_.back().Last = std::max(written_.back().Last, span.Last());
    return;
  }
  written_.push_back({span.Start, span.Last()});
}

void StreamCoverage::EndInput() {
  std::set<Micros> changed;
  for (const Interval& i : written_) {
    auto day = days_.find(DayStart(i.First));
    if (day == days_.end()) continue;  // read from its file when it is needed
    day->second.push_back(i);
    changed.insert(day->first);
  }
  written_.clear();
  for (Micros d : changed) SortAndMerge(days_[d]);
  cursor_ = 0;
}

SdsArchive::~SdsArchive() {
  for (Open& o : open_) std::fclose(o.File);
}

fs::path SdsArchive::DayFile(const fs::path& root, const StreamCode& code, Micros day) {
  const CalendarTime t = ToCalendar(day);
  const std::string year = Padded(t.Year, 4);
  const std::string name = code.Name() + ".D." + year + "." + Padded(DayOfYear(t), 3);
  return root / year / code.Network / code.Station / (code.Channel + ".D") / name;
}

StreamCoverage& SdsArchive::Coverage(const StreamCode& code, Micros period) {
  for (auto& [c, coverage] : coverage_) {
    if (c == code) return *coverage;
  }
  coverage_.emplace_back(code, std::make_unique<StreamCoverage>(root_, code, period));
  return *coverage_.back().second;
}

void SdsArchive::Record(const StreamCode& code, const RecordSpan& span,
                        std::span<const char> bytes) {
  std::FILE* file = nullptr;
  for (const Open& o : open_) {
    if (o.Day == span.Day && o.Code == code) file = o.File;
  }
  if (!file) {
    // A stream's records come in time order: the day file it wrote before is done with (it is
    // opened again should a record of that day still come), so that an input of many days
    // keeps few files open.
    std::erase_if(open_, [&](Open& o) {
      if (!(o.Code == code)) return false;
      Close(o);
      return true;
    });
    const fs::path path = DayFile(root_, code, span.Day);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    file = std::fopen(path.c_str(), "ab");
    if (!file) {
      if (failure_.empty()) failure_ = Reason(path, "cannot write");
      return;
    }
    if (writeThrough_) std::setvbuf(file, nullptr, _IONBF, 0);
    open_.push_back({code, span.Day, file});
    const bool again = std::find(touched_.begin(), touched_.end(), path) != touched_.end();
    if (!again) touched_.push_back(path);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    if (failure_.empty()) failure_ = Reason(DayFile(root_, code, span.Day), "cannot write");
    return;
  }
  for (auto& [c, coverage] : coverage_) {
    if (c == code) coverage->Wrote(span);
  }
  if (tap_) tap_->Record(code, span, bytes);
}

void SdsArchive::Close(Open& o) {
  if (std::fclose(o.File) != 0 && failure_.empty()) {
    failure_ = Reason(DayFile(root_, o.Code, o.Day), "cannot write");
  }
}

void SdsArchive::EndInput() {
  for (Open& o : open_) Close(o);
  open_.clear();
  touched_.clear();
  for (auto& entry : coverage_) entry.second->EndInput();
}

std::string SdsArchive::Failure() const {
  if (!failure_.empty()) return failure_;
  for (const auto& entry : coverage_) {
    if (!entry.second->Failure().empty()) return entry.second->Failure();
  }
  return {};
}

FolderOutput::~FolderOutput() {
  Close();
}

fs::path FolderOutput::FileOf(const StreamCode& code) const {
  return dir_ / (code.Name() + "." + name_ + ".mseed");
}

void FolderOutput::Record(const StreamCode& code, const RecordSpan& /*span*/,
                          std::span<const char> bytes) {
  std::FILE* file = nullptr;
  for (const auto& [c, f] : open_) {
    if (c == code) file = f;
  }
  if (!file) {
    const fs::path path = FileOf(code);
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
      if (failure_.empty()) failure_ = Reason(path, "cannot write");
      return;
    }
    open_.emplace_back(code, file);
    files_.push_back(path);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() && failure_.empty()) {
    failure_ = Reason(FileOf(code), "cannot write");
  }
}

void FolderOutput::Close() {
  for (auto& [code, file] : open_) {
    if (std::fclose(file) != 0 && failure_.empty()) failure_ = Reason(FileOf(code), "cannot write");
  }
  open_.clear();
}

}  // namespace kuvo::archive
