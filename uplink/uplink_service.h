// A station's uplinks as the recorder runs them: the memory of recent records, fed by the live
// archive (this is a sink the archive hands each record it writes to), one DataLink link per
// server, the once-a-second keeping of their state files, and, where the station keeps no SDS
// archive of its own, the archive kept for its servers: day files are removed once every
// server has what they hold, and after `KeepDays` whatever a server still lacks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uplink/datalink_link.h"

namespace kuvo::uplink {

struct UplinkSettings {
  std::vector<Endpoint> Servers;
  TlsSettings Tls;
  std::filesystem::path StateDir;  // a state file per server
  std::filesystem::path Archive;   // the SDS archive the records are written to
  // The archive is kept for the servers alone: what they all have, and what is older than
  // KeepDays, is removed.
  bool OwnArchive = false;
  int KeepDays = 7;
  size_t MemoryBytes = 8u << 20;  // about 16000 records of 512 bytes
  std::string ClientId;
  // Link details for tests (pauses, time-outs).
  LinkSettings Link;
};

class UplinkService : public archive::RecordSink {
 public:
  UplinkService(platform::PollLoop& loop, UplinkSettings settings,
                std::function<void(const std::string&)> log, std::function<archive::Micros()> now);
  ~UplinkService() override;

  // Reads the state files and connects; why the state cannot be kept, or empty.
  std::string Start();
  void Record(const archive::StreamCode& code, const archive::RecordSpan& span,
              std::span<const char> bytes) override;
  // Calls `done` once every server has every record (or after `milliseconds`): at the end.
  void Drain(int milliseconds, std::function<void()> done);

  const RecordMemory& Memory() const { return memory_; }
  const std::vector<std::unique_ptr<DataLinkLink>>& Links() const { return links_; }

 private:
  void Tick();
  void KeepOwnArchive();

  platform::PollLoop& loop_;
  UplinkSettings settings_;
  std::function<void(const std::string&)> log_;
  std::function<archive::Micros()> now_;
  RecordMemory memory_;
  std::vector<std::unique_ptr<DataLinkLink>> links_;
  int ticks_ = 0;
  bool trimSaid_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Gives each record to every sink in turn (the SeedLink server, the uplinks).
class RecordTee : public archive::RecordSink {
 public:
  void Add(archive::RecordSink* sink) {
    if (sink) sinks_.push_back(sink);
  }
  bool Empty() const { return sinks_.empty(); }
  archive::RecordSink* Single() { return sinks_.size() == 1 ? sinks_.front() : this; }
  void Record(const archive::StreamCode& code, const archive::RecordSpan& span,
              std::span<const char> bytes) override {
    for (archive::RecordSink* s : sinks_) s->Record(code, span, bytes);
  }

 private:
  std::vector<archive::RecordSink*> sinks_;
};

}  // namespace kuvo::uplink
