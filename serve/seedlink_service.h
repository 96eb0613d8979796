// The SeedLink service of a station as the recorder runs it: the store of served records fed
// by the live archive (this is the sink the archive hands each record it writes to), the
// server on the recorder's loop, and the once-a-second keeping of the numbering. Only a port it
// cannot listen on stops it at the start; its state and journal never do (the log says what it
// goes on without), and the journal is read back on the loop in pieces, so that the recording
// starts at once whatever the journal holds.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "serve/record_store.h"
#include "serve/seedlink_server.h"

namespace kuvo::serve {

struct ServiceSettings {
  StoreSettings Store;
  ServerSettings Server;
  ServeIdentity Identity;
};

class SeedLinkService : public archive::RecordSink {
 public:
  SeedLinkService(platform::PollLoop& loop, ServiceSettings settings,
                  std::function<void(const std::string&)> log,
                  std::function<archive::Micros()> now);
  ~SeedLinkService() override;

  // Listens, and takes up the numbering an earlier run left; why it cannot listen, or empty.
  std::string Start();
  void Record(const archive::StreamCode& code, const archive::RecordSpan& span,
              std::span<const char> bytes) override {
    store_.Record(code, span, bytes);
  }
  const RecordStore& Store() const { return store_; }
  int Port() const { return server_.Port(); }

 private:
  void Tick();
  void CatchUp();

  platform::PollLoop& loop_;
  std::function<void(const std::string&)> log_;
  std::function<archive::Micros()> now_;
  RecordStore store_;
  SeedLinkServer server_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kuvo::serve
