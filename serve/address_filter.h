// The addresses the SeedLink server takes connections from (--seedlink-allow CIDR,...): IPv4
// and IPv6 ranges, an IPv4 address also matching as its IPv6-mapped form. No range: everyone.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kuvo::serve {

// An address as 16 bytes, IPv4 in its IPv6-mapped form (::ffff:a.b.c.d).
using IpAddress = std::array<uint8_t, 16>;
std::optional<IpAddress> AddressOf(const sockaddr_storage& peer);
std::optional<IpAddress> ParseAddress(const std::string& text);
std::string AddressText(const IpAddress& address);

class AddressFilter {
 public:
  // "192.168.1.0/24,127.0.0.1,::1/128"; nullopt and the faulty item in `bad` when one is not.
  static std::optional<AddressFilter> Parse(const std::string& list, std::string* bad = nullptr);
  bool Allows(const IpAddress& address) const;
  bool Empty() const { return ranges_.empty(); }

 private:
  struct Range {
    IpAddress Base{};
    int Bits = 128;
  };
  std::vector<Range> ranges_;
};

}  // namespace kuvo::serve
