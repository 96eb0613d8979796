// The timing audit's cases: the kinds of fault of a recorder's stream, and those of a station's
// life (wrong, late and rolled-over GPS times, counted time with the GPS off, silences, the edges
// of a recording, two faults in a second, drift, no fix, a leap second, temperature, noise),
// each with the path it takes into an archive and what is to hold of what comes out.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "audit_stream.h"

namespace kuvo::archive::audit {

// How the recording reaches the archive.
enum class Path {
  kCapture,      // kuvo mseed on the capture
  kViewer,       // recorded by kuvo decode --save-stream, its data file converted
  kStation,      // recorded by the station recorder (files rolled at midnight), its files converted
  kStationLive,  // the station recorder's live archive, fed at the line's pace
};

struct AuditCase {
  std::string Name;
  // The stream holds the evidence to date every sample right: within half a sample, flagged
  // or not.
  bool Exact = false;
  int32_t Seconds = 30;
  sim::SimOptions Options;
  std::function<void(AuditStream&)> Setup;  // second-by-second edits, drift, a leap second
  std::function<void(Bytes&)> Damage;       // byte faults on the whole capture (files only)
  Path Via = Path::kCapture;
  std::string Decode;        // kuvo decode's options for Path::kViewer
  bool FullQuality = false;  // every record TQ 100, clock locked, nothing questionable
  bool Untrusted = false;    // no time message is a fix: every record below TQ 50, not locked
  int32_t CountedUntil = 0;  // the seconds before it had no time message: TQ 50 at most
  Micros ClockError = 0;     // the station computer's clock, off by this
  // The capture's file time (a converter's reference for a receiver's date), seconds after
  // the recording's start; 0: as written.
  int64_t FileTimeAfter = 0;
  // More to check of what was found.
  std::function<void(const Finding&, const AuditCase&)> Check;
};

void PrintTo(const AuditCase& c, std::ostream* out);

// The simulated recorder's counter stream with its header block.
sim::SimOptions Counter(const char* start = "2026-12-15T12:00:00", int32_t rate = 100,
                        int32_t channels = 3);

// Every case: the fault kinds of the stream (through the converters or the station), and the
// faults of a station's life, each through kuvo mseed and through the live archive.
std::vector<AuditCase> Cases();

}  // namespace kuvo::archive::audit
