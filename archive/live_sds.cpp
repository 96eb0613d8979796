// The live SDS archive: runs of the stream, one after the other, into one archive.
#include "archive/live_sds.h"

#include <stdexcept>

#include "archive/live_run.h"
#include "stream/stream_reader.h"

namespace kuvo::archive {

LiveSds::LiveSds(std::filesystem::path root, RecordingParameters run, LiveSdsSettings settings)
    : params_(std::move(run)), settings_(std::move(settings)), archive_(std::move(root)) {
  if (!KnownChannelCount(params_.ChannelCount) || !KnownSampleRate(params_.SampleRate)) {
    throw std::invalid_argument("a live archive needs the recorder's channels and rate");
  }
  archive_.WriteThrough();
}

LiveSds::~LiveSds() {
  Close();
}

void LiveSds::Feed(std::span<const uint8_t> bytes, Micros now) {
  if (closed_) return;
  while (!bytes.empty()) {
    if (!run_) {
      run_ = std::make_unique<LiveRun>(
          settings_, params_, archive_, [this](const std::string& text) { Note(text); },
          from_ ? std::optional<LiveContinuation>(*from_) : std::nullopt);
    }
    const size_t used = run_->Feed(bytes, now);
    if (run_->Restarted()) {
      Note("the recorder started again (boot lines or a header block in the stream): a new run");
      EndRun(false);
      bytes = bytes.subspan(used);
    } else if (!run_->Failure().empty()) {
      // A header block that names no settings a recorder has: the run goes on without it.
      Note(run_->Failure() + "; the block is left out");
      EndRun(true);
      // The lead byte that ended the block (the last one taken) begins the next block.
      bytes = bytes.subspan(used > 0 && stream::IsLead(bytes[used - 1]) ? used - 1 : used);
    } else {
      break;
    }
  }
  ReportFailure(archive_.Report());
}

void LiveSds::Tick(Micros now) {
  if (!run_) return;
  run_->Tick(now);
  // A recorder that stopped talking (its power, its cable) while the port stays open.
  if (now - run_->LastArrival() >= settings_.Latency) EndRun(true);
  ReportFailure(archive_.Report());
}

void LiveSds::Break() {
  EndRun(true);
  ReportFailure(archive_.Report());
}

void LiveSds::Restart() {
  EndRun(false);
  ReportFailure(archive_.Report());
}

void LiveSds::Close() {
  if (closed_) return;
  Break();
  closed_ = true;
}

size_t LiveSds::HeldBytes() const {
  return run_ ? run_->HeldBytes() : 0;
}

void LiveSds::EndRun(bool goesOn) {
  if (!run_) return;
  // Dated and written first: what it found is then read as its stream shows it.
  run_->Finish();
  if (settings_.Watcher) settings_.Watcher->RunEnded();
  const std::optional<LiveContinuation> next = goesOn ? run_->Continuation() : std::nullopt;
  if (next) {
    from_ = std::make_unique<LiveContinuation>(*next);
  } else if (!goesOn) {
    from_.reset();
  }
  // The next run expects the settings this one found (the recorder's header block may have
  // changed them).
  if (const auto& found = run_->Found()) {
    params_.ChannelCount = found->ChannelCount;
    params_.SampleRate = found->SampleRate;
    params_.Gain = found->Gain;
    if (!found->Header.Text().empty()) {
      params_.DeviceNo = found->DeviceNo;
      params_.Version = found->Version;
      params_.Header = found->Header;
    }
  }
  run_.reset();
  // The run's day files are closed; what befell them is told before the next run's report.
  ReportFailure(archive_.EndInput());
  toldIncomplete_ = toldConflicts_ = 0;
}

void LiveSds::Note(const std::string& text) {
  if (OnNote) OnNote(text);
}

void LiveSds::ReportFailure(const WriteReport& report) {
  for (; toldIncomplete_ < report.Incomplete.size(); ++toldIncomplete_) {
    const IncompleteFile& file = report.Incomplete[toldIncomplete_];
    const std::string text = Describe(file);
    if (failure_.empty()) failure_ = text;
    // A full disk fails every run alike: said once.
    if (file.Reason != lastTold_) Note(text);
    lastTold_ = file.Reason;
  }
  for (; toldConflicts_ < report.Conflicts.size(); ++toldConflicts_) {
    // Told as it begins: how long it lasts is not known yet.
    Note(Describe(report.Conflicts[toldConflicts_], false));
  }
}

}  // namespace kuvo::archive
