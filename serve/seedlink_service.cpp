// A station's SeedLink service.
#include "serve/seedlink_service.h"

namespace kuvo::serve {
namespace {

// Journal entries read back in one turn of the loop: 640 KB.
constexpr int64_t kCatchUpPiece = 16384;

}  // namespace

SeedLinkService::SeedLinkService(platform::PollLoop& loop, ServiceSettings settings,
                                 std::function<void(const std::string&)> log,
                                 std::function<archive::Micros()> now)
    : loop_(loop),
      log_(log),
      now_(now),
      store_(settings.Store),
      server_(loop, store_, settings.Identity, settings.Server, log, std::move(now)) {
  store_.OnRecord = [this] { server_.Wake(); };
}

SeedLinkService::~SeedLinkService() {
  *alive_ = false;
  // The last records (the archive written out at the end) to the clients that read live.
  server_.Flush();
  for (const std::string& line : store_.Tick()) log_("SeedLink: " + line);
}

std::string SeedLinkService::Start() {
  if (std::string why = server_.Listen(); !why.empty()) return why;
  for (const std::string& line : store_.Open(now_())) log_("SeedLink: " + line);
  std::weak_ptr<bool> alive = alive_;
  loop_.After(0, [this, alive] {
    if (alive.lock() && *alive_) CatchUp();
  });
  loop_.After(1000, [this, alive] {
    if (alive.lock() && *alive_) Tick();
  });
  return {};
}

void SeedLinkService::CatchUp() {
  if (store_.CatchUp(kCatchUpPiece)) return;
  std::weak_ptr<bool> alive = alive_;
  loop_.After(0, [this, alive] {
    if (alive.lock() && *alive_) CatchUp();
  });
}

void SeedLinkService::Tick() {
  for (const std::string& line : store_.Tick()) log_("SeedLink: " + line);
  std::weak_ptr<bool> alive = alive_;
  loop_.After(1000, [this, alive] {
    if (alive.lock() && *alive_) Tick();
  });
}

}  // namespace kuvo::serve
