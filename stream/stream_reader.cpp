// Framing of the recorder's byte stream into blocks.
#include "stream/stream_reader.h"

#include <algorithm>

namespace kuvo::stream {

StreamReader::StreamReader(StreamState& state, BlockDecoder& decoder, StreamEvents& events)
    : s_(state), decoder_(decoder), events_(events) {
  header_.reserve(kMaxReceivedHeader);
}

void StreamReader::Begin() {
  s_.StopRequested = false;
  s_.LeadPending = false;
  held_ = false;
  haveShiftHigh_ = false;
  phase_ = Phase::kSync;
}

size_t StreamReader::Feed(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size() && !held_ && phase_ != Phase::kStopped) {
    const uint8_t b = bytes[i];
    switch (phase_) {
      case Phase::kSync:
        ++i;
        if (IsLead(b)) {  // bytes before the first lead byte are dropped unrecorded
          PendLead(b);
          phase_ = Phase::kPass;
          events_.LeadFound();
        }
        break;
      case Phase::kPass:
        // A pending lead byte is handled only once a further byte has arrived; otherwise this
        // byte is the pass's lead byte (or a stray byte).
        if (s_.LeadPending) {
          if (runs_) {
            const size_t run = TakeRun(bytes.subspan(i));
            i += run;
            if (run > 0) break;
          }
          s_.LeadPending = false;
        } else {
          s_.LeadByte = b;
          ++i;
        }
        StartPass();
        break;
      case Phase::kData: {
        // A block's data bytes are taken as one run; its lead byte ends it one by one.
        const size_t run = DataRun(bytes.subspan(i));
        i += run;
        if (run == 0) {
          ++i;
          DataByte(b);
        }
        break;
      }
      case Phase::kGps:
        ++i;
        s_.GpsText.push_back(static_cast<char>(b));
        if (IsLead(b)) {
          PendLead(b);  // stays the last character of the text, but is recorded with its block
          EndGpsBlock();
        } else {
          Record(b);
          if (s_.GpsText.size() == kGpsRecordedLength) EndGpsBlock();
        }
        break;
      case Phase::kGpsFixed:
        // Not recording: the block's first 70 characters are taken whatever they are; the
        // rest of it is skipped by the following passes as stray bytes.
        ++i;
        s_.GpsText.push_back(static_cast<char>(b));
        if (s_.GpsText.size() == kGpsFixedLength) phase_ = Phase::kGpsReady;
        break;
      case Phase::kGpsReady:
        EndGpsBlock();  // this byte stays for the next pass
        break;
      case Phase::kShift:
        ++i;
        if (!haveShiftHigh_) {
          shiftHigh_ = b;
          haveShiftHigh_ = true;
        } else {
          // Both bytes are there: they are read together, whatever their high bits.
          haveShiftHigh_ = false;
          Record(shiftHigh_);
          Record(b);
          decoder_.HandleShiftBlock(shiftHigh_, b);
          events_.ShiftBlockHandled();
          phase_ = Phase::kPass;
        }
        break;
      case Phase::kHeader:
        ++i;
        if (IsLead(b)) {
          PendLead(b);
          EndHeaderBlock();
        } else {
          header_.push_back(static_cast<char>(b));
          if (header_.size() == kMaxReceivedHeader) EndHeaderBlock();
        }
        break;
      case Phase::kBoot:
        ++i;
        BootByte(b);
        break;
      case Phase::kStopped:
        break;
    }
  }
  return i;
}

void StreamReader::StartPass() {
  const uint8_t lead = s_.LeadByte;
  if (IsLead(lead)) events_.BlockStarting(lead);
  // Header and boot blocks never reach the recording, lead byte included.
  if (lead != kHeaderLead && lead != kBootLead) Record(lead);
  phase_ = Phase::kPass;
  if (!IsLead(lead)) {  // a stray byte
    events_.ByteSkipped(lead);
    return;
  }
  switch (lead) {
    case kDataLead:
    case kSecondMarkLead:
    case kDataLeadAlt:
      ++s_.BlocksSinceGps;
      ++s_.BlocksSinceTime;
      s_.BlockFill = 1;
      phase_ = Phase::kData;
      break;
    case kGpsLead:
      s_.GpsText.clear();
      phase_ = s_.SaveStream ? Phase::kGps : Phase::kGpsFixed;
      break;
    case kShiftLead:
      haveShiftHigh_ = false;
      phase_ = Phase::kShift;
      break;
    case kHeaderLead:
      header_.clear();
      phase_ = Phase::kHeader;
      break;
    case kBootLead:
      events_.BootStarted();
      s_.BootLine.clear();
      phase_ = Phase::kBoot;
      break;
    default:  // an unknown block: its bytes are skipped one by one as stray bytes
      events_.ByteSkipped(lead);
      break;
  }
}

bool StreamReader::RunsPossible() const {
  // Whatever a block does besides counting and decoding its samples is left to the blocks one
  // by one: the recorded copy, the filter, the flush point at the end of a plot window.
  return (!s_.SaveStream || !keepRecord_) && !s_.HighPassOn &&
         s_.PlotSecond != s_.PlotSeconds - 1 && s_.ChannelCount >= 1 &&
         s_.ChannelCount <= kMaxChannels;
}

size_t StreamReader::TakeRun(std::span<const uint8_t> bytes) {
  if ((s_.LeadByte != kDataLead && s_.LeadByte != kDataLeadAlt) || !RunsPossible()) return 0;
  // Up to the block that completes a second, so that SecondComplete comes where it would.
  const int32_t most = std::clamp(s_.SampleRate - s_.BlocksThisSecond, 1, kMostRunBlocks);
  if (runSamples_.empty()) runSamples_.resize(static_cast<size_t>(kMostRunBlocks) * kMaxChannels);
  const PlainRun run = FramePlainRun(bytes, s_.ChannelCount, most, runSamples_.data());
  if (run.Blocks == 0) return 0;
  // The state as StartPass, DataRun, DataByte and HandleDataBlock leave it after the last block.
  const auto length = static_cast<size_t>(s_.BlockLength());
  const uint8_t next = bytes[run.Bytes - 1];
  std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(run.Bytes - 1 - length), length,
              s_.BlockBytes.begin());
  s_.BlockBytes[length] = next;
  s_.BlockFill = s_.BlockLength() + 1;
  s_.NextByte = next;
  s_.BlockErrorSeen = false;
  s_.BlocksSinceGps += run.Blocks;
  s_.BlocksSinceTime += run.Blocks;
  s_.GoodBlocks += run.Blocks;
  s_.BlocksThisSecond += run.Blocks;
  s_.SamplesSinceMark += run.Blocks;
  runs_->DataBlocks(runSamples_.data(), run.Blocks);
  if (s_.BlocksThisSecond >= s_.SampleRate) {
    events_.SecondComplete();
    s_.BlocksThisSecond = 0;
  }
  PendLead(next);
  return run.Bytes;
}

void StreamReader::DataByte(uint8_t b) {
  s_.NextByte = b;
  s_.BlockBytes[s_.BlockFill - 1] = b;
  ++s_.BlockFill;
  if (IsLead(b)) {
    --s_.BlockFill;  // the next block's lead byte is not a data byte
    EndDataBlock();  // the decoder still sees this block's lead byte
    PendLead(b);
    return;
  }
  Record(b);
  // One byte more than a block holds ends it as a length error; what follows is stray.
  if (s_.BlockFill > s_.BlockLength() + 1) EndDataBlock();
}

size_t StreamReader::DataRun(std::span<const uint8_t> bytes) {
  // As many bytes as DataByte would take before the block ends, up to the next lead byte.
  const int32_t room = s_.BlockLength() + 2 - s_.BlockFill;
  if (room <= 0) return 0;
  const size_t most = std::min(bytes.size(), static_cast<size_t>(room));
  size_t n = 0;
  while (n < most && !IsLead(bytes[n])) ++n;
  if (n == 0) return 0;
  std::copy_n(bytes.begin(), n, s_.BlockBytes.begin() + (s_.BlockFill - 1));
  s_.BlockFill += static_cast<int32_t>(n);
  s_.NextByte = bytes[n - 1];
  RecordRun(bytes.first(n));
  if (s_.BlockFill > s_.BlockLength() + 1) EndDataBlock();
  return n;
}

void StreamReader::RecordRun(std::span<const uint8_t> bytes) {
  // Byte by byte as Record, but a whole run at a time: the buffer is written out or grown
  // exactly where a single byte would not fit.
  while (!bytes.empty() && s_.SaveStream && keepRecord_) {
    if (s_.RecordBuffer.size() == s_.RecordBuffer.capacity()) MakeRoom();
    if (!s_.SaveStream) return;
    const size_t n = std::min(bytes.size(), s_.RecordBuffer.capacity() - s_.RecordBuffer.size());
    s_.RecordBuffer.insert(s_.RecordBuffer.end(), bytes.begin(), bytes.begin() + n);
    bytes = bytes.subspan(n);
  }
}

void StreamReader::EndOfInput() {
  if (phase_ == Phase::kData && s_.BlockFill == s_.BlockLength() + 1) EndDataBlock();
}

void StreamReader::EndDataBlock() {
  phase_ = Phase::kPass;
  decoder_.HandleDataBlock();
  events_.DataBlockHandled();
  if (s_.BlocksThisSecond >= s_.SampleRate) {
    events_.SecondComplete();
    s_.BlocksThisSecond = 0;
  }
}

void StreamReader::EndGpsBlock() {
  phase_ = Phase::kPass;
  decoder_.HandleGpsBlock();
  events_.GpsBlockHandled();
  s_.BlocksSinceGps = 0;
}

void StreamReader::EndHeaderBlock() {
  phase_ = Phase::kPass;
  // Collected aside and taken whole, so that a block cut off by STOP leaves the header as it was.
  events_.HeaderBlockCollected(header_);
  s_.HeaderBytes.assign(header_);
  held_ = events_.HeaderBlockReceived();
}

void StreamReader::BootByte(uint8_t b) {
  s_.BootLine.push_back(static_cast<char>(b));
  if (IsLead(b)) {
    EmitBootLine();
    s_.LeadByte = b;
    if (b == kBootLead) {  // the next boot line
      s_.BootLine.clear();
      return;
    }
    s_.LeadPending = true;
    phase_ = Phase::kPass;
    events_.BootEnded();
  } else if (s_.BootLine.size() == kMaxBootLine) {
    EmitBootLine();  // the line goes on as a new one
    s_.BootLine.clear();
  }
}

void StreamReader::EmitBootLine() {
  // Shown without the first character and the last two (the second of them being the lead
  // byte that ended the line, when one did).
  const std::string& line = s_.BootLine;
  events_.BootLineReceived(line.size() >= 4 ? std::string_view(line).substr(1, line.size() - 3)
                                            : std::string_view());
}

void StreamReader::Stop() {
  switch (phase_) {
    case Phase::kGps:
    case Phase::kGpsFixed:
    case Phase::kGpsReady:
      s_.BlocksSinceGps = 0;  // a GPS block was under way, even if it is not decoded
      break;
    case Phase::kBoot:
      events_.BootEnded();
      break;
    default:
      break;
  }
  s_.StopRequested = true;
  held_ = false;
  phase_ = Phase::kStopped;
}

void StreamReader::MakeRoom() {
  // The data file takes what is recorded at any time, so the buffer never grows beyond its
  // capacity; only a run without a sink keeps everything in memory.
  if (sink_) {
    sink_->FlushRecordBuffer();
    if (s_.RecordBuffer.size() < s_.RecordBuffer.capacity()) return;
  }
  s_.RecordBuffer.reserve(s_.RecordBuffer.capacity() * 2 + 1);
}

SourceDriver::SourceDriver(StreamReader& reader, ByteSource& source, std::function<void()> pump)
    : reader_(reader), source_(source), pump_(std::move(pump)), chunk_(64 * 1024) {}

bool SourceDriver::FeedChunk() {
  if (pump_) pump_();
  if (reader_.Stopped()) return false;
  if (begin_ == end_) {
    begin_ = 0;
    end_ = source_.Read(chunk_);
    if (end_ == 0) return false;
  }
  begin_ += reader_.Feed(std::span(chunk_).subspan(begin_, end_ - begin_));
  // A source has no one to wait for a held stream: the hold ends once the pump has run.
  if (reader_.Held()) {
    if (pump_) pump_();
    reader_.ReleaseHold();
  }
  return true;
}

bool SourceDriver::WaitForLead() {
  while (!reader_.Synchronised()) {
    if (!FeedChunk()) return false;
  }
  return true;
}

void SourceDriver::SeparateStream() {
  while (FeedChunk()) {
  }
}

}  // namespace kuvo::stream
