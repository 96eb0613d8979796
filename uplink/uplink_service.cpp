// A station's uplinks.
#include "uplink/uplink_service.h"

#include <limits>
#include <system_error>

#include "archive/utc_time.h"
#include "serve/own_archive.h"

namespace kuvo::uplink {

// Feeds one shared memory of records to a link per server and drives the links from a timer.
// Record stores a record and wakes the links, Tick runs about once a second and re-arms itself,
// and Drain gives the links a limited time to finish before their state is saved. Start comes
// first, as it creates the links. The timer tasks hold a weak pointer to alive_, so one that fires
// after destruction does nothing.
UplinkService::UplinkService(platform::PollLoop& loop, UplinkSettings settings,
                             std::function<void(const std::string&)> log,
                             std::function<archive::Micros()> now)
    : loop_(loop),
      settings_(std::move(settings)),
      log_(std::move(log)),
      now_(std::move(now)),
      memory_(settings_.MemoryBytes) {}

UplinkService::~UplinkService() {
  *alive_ = false;
}

std::string UplinkService::Start() {
  std::error_code ec;
  std::filesystem::create_directories(settings_.StateDir, ec);
  if (ec) return "cannot create " + settings_.StateDir.string() + ": " + ec.message();
  for (const Endpoint& where : settings_.Servers) {
    LinkSettings s = settings_.Link;
    s.Where = where;
    s.Tls = settings_.Tls;
    s.StateFile = settings_.StateDir / StateFileName(where.Shown);
    s.Archive = settings_.Archive;
    s.ClientId = settings_.ClientId;
    links_.push_back(std::make_unique<DataLinkLink>(loop_, memory_, s, log_, now_));
  }
  for (auto& link : links_) link->Start();
  std::weak_ptr<bool> alive = alive_;
  loop_.After(1000, [this, alive] {
    if (!alive.expired()) Tick();
  });
  return {};
}

void UplinkService::Record(const archive::StreamCode& code, const archive::RecordSpan& span,
                           std::span<const char> bytes) {
  memory_.Add({code, span.Start, span.Last(), std::vector<char>(bytes.begin(), bytes.end())});
  // Add comes first, so that a woken link can find the record.
  for (auto& link : links_) link->Wake();
}

void UplinkService::Tick() {
  for (auto& link : links_) link->Tick();
  // True at counts 1, 61, 121 and so on, about once a minute.
  if (settings_.OwnArchive && ++ticks_ % 60 == 1) KeepOwnArchive();
  std::weak_ptr<bool> alive = alive_;
  loop_.After(1000, [this, alive] {
    if (!alive.expired()) Tick();
  });
}

void UplinkService::KeepOwnArchive() {
  // Days are counted back from the newest record, not from this computer's clock.
  archive::Micros newest = std::numeric_limits<archive::Micros>::min();
  for (size_t i = 0; i < memory_.Streams(); ++i) newest = std::max(newest, memory_.Newest(i));
  // Without streams newest is still the smallest value, and subtracting days from it below would
  // overflow.
  if (memory_.Streams() == 0) return;
  archive::Micros keepFrom = newest;
  for (const auto& link : links_) keepFrom = std::min(keepFrom, link->NeededFrom());
  // With KeepDays 7, the newest record on day 20 and a server needing day 10, the limit is day 13
  // and wins; if the earliest need is day 18, the cut stays at 18.
  const archive::Micros limit = newest - settings_.KeepDays * archive::kMicrosPerDay;
  if (keepFrom < limit) {
    if (!trimSaid_) {
      log_("DataLink: the archive kept for the servers holds " +
           std::to_string(settings_.KeepDays) +
           " days: what a server has not acknowledged from before " + archive::ReadableTime(limit) +
           " is removed from it");
    }
    trimSaid_ = true;
    keepFrom = limit;
  }
  serve::RemoveDaysBefore(settings_.Archive, keepFrom);
}

void UplinkService::Drain(int milliseconds, std::function<void()> done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  auto check = std::make_shared<std::function<void()>>();
  std::weak_ptr<bool> alive = alive_;
  *check = [this, alive, until, done, check] {
    if (alive.expired()) return;
    bool all = true;
    // A link without a connection counts as done, so an unreachable server does not hold up the
    // end until the deadline.
    for (const auto& link : links_) all = all && (link->CaughtUp() || !link->Connected());
    if (all || std::chrono::steady_clock::now() >= until) {
      // Saved before done runs, so that the links' last acknowledgements are put on file by then.
      for (auto& link : links_) link->Save();
      done();
      *check = nullptr;  // ends the cycle of the task holding itself
      return;
    }
    loop_.After(50, *check);
  };
  loop_.After(0, *check);
}

}  // namespace kuvo::uplink
