// A station's SeedLink service.
#include "serve/seedlink_service.h"

namespace kuvo::serve {

SeedLinkService::SeedLinkService(platform::PollLoop& loop, ServiceSettings settings,
                                 std::function<void(const std::string&)> log,
                                 std::function<archive::Micros()> now)
    : loop_(loop),
      log_(log),
      store_(settings.Store),
      server_(loop, store_, settings.Identity, settings.Server, log, std::move(now)) {
  // Record() only hands the record to the store; this callback is what wakes the clients reading
  // live.
  store_.OnRecord = [this] { server_.Wake(); };
}

SeedLinkService::~SeedLinkService() {
  *alive_ = false;
  // The last records (the archive written out at the end) to the clients that read live.
  server_.Flush();
  store_.Tick();
}

std::string SeedLinkService::Start() {
  // The store opens first because sessions take their positions from its numbering. If either step
  // fails, no timer is set.
  if (std::string why = store_.Open(); !why.empty()) return why;
  if (std::string why = server_.Listen(); !why.empty()) return why;
  std::weak_ptr<bool> alive = alive_;
  // The loop may still hold this timer when the service is gone: the weak pointer is tested first,
  // so alive_ is not read through a dead this.
  loop_.After(1000, [this, alive] {
    if (alive.lock() && *alive_) Tick();
  });
  return {};
}

void SeedLinkService::Tick() {
  store_.Tick();
  // The journal keeps its first failure, so a copy here means it is logged once, not every second.
  if (failure_.empty() && !store_.Journal().Failure().empty()) {
    failure_ = store_.Journal().Failure();
    log_("SeedLink: " + failure_);
  }
  std::weak_ptr<bool> alive = alive_;
  loop_.After(1000, [this, alive] {
    if (alive.lock() && *alive_) Tick();
  });
}

}  // namespace kuvo::serve
