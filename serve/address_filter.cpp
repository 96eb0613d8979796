// Address ranges.
#include "serve/address_filter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <sstream>

namespace kuvo::serve {
namespace {

// Brings socket peers and typed addresses into one 16-byte form, so that a single bitwise prefix
// comparison serves IPv4 and IPv6 alike. IPv4 is held as ::ffff:a.b.c.d, and a range's length
// counts from the first of the 128 bits. Parse builds the ranges that Allows then tests an address
// against.
IpAddress Mapped(const in_addr& v4) {
  IpAddress a{};
  a[10] = a[11] = 0xFF;
  std::memcpy(a.data() + 12, &v4, 4);
  return a;
}

bool IsMapped(const IpAddress& a) {
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xFF && a[11] == 0xFF;
}

}  // namespace

std::optional<IpAddress> AddressOf(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    return Mapped(reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
  }
  if (peer.ss_family == AF_INET6) {
    IpAddress a;
    std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, 16);
    return a;
  }
  return std::nullopt;
}

std::optional<IpAddress> ParseAddress(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return Mapped(v4);
  IpAddress a;
  if (inet_pton(AF_INET6, text.c_str(), a.data()) == 1) return a;
  return std::nullopt;
}

std::string AddressText(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (IsMapped(address)) {
    inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
  } else {
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
  }
  return text;
}

std::optional<AddressFilter> AddressFilter::Parse(const std::string& list, std::string* bad) {
  AddressFilter filter;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    const size_t slash = item.find('/');
    const auto address = ParseAddress(item.substr(0, slash));
    const bool v4 = item.find(':') == std::string::npos;
    Range r;
    bool ok = address.has_value();
    if (ok) r.Base = *address;
    r.Bits = v4 ? 32 : 128;
    if (ok && slash != std::string::npos) {
      const std::string bits = item.substr(slash + 1);
      // The order matters: only one to three digits reach stoi, which therefore cannot throw.
      ok = !bits.empty() && bits.size() <= 3 &&
           bits.find_first_not_of("0123456789") == std::string::npos && std::stoi(bits) <= r.Bits;
      if (ok) r.Bits = std::stoi(bits);
    }
    if (!ok) {
      if (bad) *bad = item;
      return std::nullopt;
    }
    if (v4) r.Bits += 96;
    filter.ranges_.push_back(r);
  }
  // An empty list or "," is refused here, as a filter without ranges would allow every address.
  if (filter.ranges_.empty()) {
    if (bad) *bad = list;
    return std::nullopt;
  }
  return filter;
}

bool AddressFilter::Allows(const IpAddress& address) const {
  if (ranges_.empty()) return true;
  for (const Range& r : ranges_) {
    bool match = true;
    for (int bit = 0; bit < r.Bits && match; ++bit) {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      match = (address[bit / 8] & mask) == (r.Base[bit / 8] & mask);
    }
    if (match) return true;
  }
  return false;
}

}  // namespace kuvo::serve
