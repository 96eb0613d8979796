// Finding an archive's day files for a span.
#include "archive/sds_listing.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kuvo::archive {
namespace {

namespace fs = std::filesystem;

// A folder that is missing or can't be opened gives an empty list, since the error_code overloads
// report instead of throwing. An error while stepping ends the walk and keeps what was found so
// far.
std::vector<fs::path> Folders(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) found.push_back(it->path());
  }
  return found;
}

}  // namespace

std::vector<SdsStreamFiles> ListSds(const fs::path& root, Micros from, Micros to) {
  std::map<std::string, std::map<Micros, fs::path>> streams;
  if (to <= from) return {};
  // The end of the span is exclusive, so a `to` at exactly midnight leaves out the day it begins.
  // The check above keeps `to - 1` from falling before `from`.
  const Micros first = DayStart(from), last = DayStart(to - 1);
  for (int32_t year = ToCalendar(first).Year; year <= ToCalendar(last).Year; ++year) {
    char yearText[8];
    std::snprintf(yearText, sizeof yearText, "%04d", year);
    for (const fs::path& net : Folders(root / yearText)) {
      for (const fs::path& sta : Folders(net)) {
        for (const fs::path& cha : Folders(sta)) {
          const std::string folder = cha.filename().string();
          if (folder.size() < 3 || folder.substr(folder.size() - 2) != ".D") continue;
          std::error_code ec;
          for (fs::directory_iterator it(cha, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            // NET.STA.LOC.CHA.D.YEAR.DAY: the codes, the type, the year and the day of year.
            const std::string name = it->path().filename().string();
            const size_t dayDot = name.rfind('.');
            if (dayDot == std::string::npos || dayDot < 7) continue;
            const std::string head = name.substr(0, dayDot);
            const std::string suffix = std::string(".D.") + yearText;
            // The strict size check leaves at least one character for the id:
            // "XX.ABC..HHZ.D.2024.032" has the head "XX.ABC..HHZ.D.2024" and, without ".D.2024",
            // the id "XX.ABC..HHZ".
            if (head.size() <= suffix.size() ||
                head.compare(head.size() - suffix.size(), suffix.size(), suffix) != 0) {
              continue;
            }
            const std::string id = head.substr(0, head.size() - suffix.size());
            const std::string dayText = name.substr(dayDot + 1);
            int dayOfYear = 0;
            char tail = 0;
            // `tail` catches what is left after the digits: "032" converts one field and passes,
            // "12a" converts two and "abc" none.
            if (dayText.size() != 3 ||
                std::sscanf(dayText.c_str(), "%3d%c", &dayOfYear, &tail) != 1) {
              continue;
            }
            // Its codes must be its folders' (NET, STA, CHA).
            const std::string prefix =
                net.filename().string() + "." + sta.filename().string() + ".";
            const std::string channel = folder.substr(0, folder.size() - 2);
            // The size test must come before the subtraction in the next compare, which would
            // otherwise wrap around and make compare throw. The location code between prefix and
            // channel may be anything, even empty.
            if (id.compare(0, prefix.size(), prefix) != 0 || id.size() < channel.size() + 1 ||
                id.compare(id.size() - channel.size() - 1, std::string::npos, "." + channel) != 0) {
              continue;
            }
            const std::optional<Micros> newYear = FromCalendar({year, 1, 1, 0, 0, 0, 0});
            if (!newYear || dayOfYear < 1 || dayOfYear > 366) continue;
            const Micros day = *newYear + (dayOfYear - 1) * kMicrosPerDay;
            // Day 032 is 31 days after New Year, 1 February. Day 366 of a common year lands on the
            // next 1 January, which the year test turns away.
            if (day < first || day > last || ToCalendar(day).Year != year) continue;
            // Directory walks have no set order; the nested maps sort the ids and, within each,
            // the days.
            streams[id][day] = it->path();
          }
        }
      }
    }
  }
  std::vector<SdsStreamFiles> listed;
  for (auto& [id, days] : streams) {
    SdsStreamFiles s{id, {}, {}};
    for (auto& [day, path] : days) {
      // The path can be moved because `streams` is not used again. Files and Days grow together,
      // so one index serves both.
      s.Files.push_back(std::move(path));
      s.Days.push_back(day);
    }
    listed.push_back(std::move(s));
  }
  return listed;
}

}  // namespace kuvo::archive
