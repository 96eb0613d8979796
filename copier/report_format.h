// How the offload report writes its figures: times in UTC, bytes in MB and GB (10^6, 10^9),
// shares in percent, hours with one decimal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kuvo::copier {

std::string FormatUtc(double utcSeconds, const char* format = "%Y-%m-%d %H:%M:%S");
std::string FormatMegabytes(double bytes);
std::string FormatGigabytes(double bytes);
// In GB from 1 GB on, else in MB.
std::string FormatSize(double bytes);
std::string FormatPercent(double share);
std::string FormatHours(double seconds);
// "1.2 of 3.4 GB  38.5 MB/s  0:57 left": bytes done of all, the rate since the start, and the
// time the rest takes at that rate (the rate and time only once there is one to tell).
std::string FormatProgress(uint64_t done, uint64_t total, double seconds);
// The names one after the other, separated.
std::string JoinNames(const std::vector<std::string>& names, const char* separator);

}  // namespace kuvo::copier
