// The battery-life and card-capacity estimate of a set-up, and how its results are shown.
#pragma once

#include <string>

#include "setup/setup_state.h"

namespace kuvo::setup {

// Usable watt-hours per ampere-hour, by battery kind 1 to 5.
inline constexpr double kWhPerAh[5] = {2.475, 2.626, 7.425, 9.9, 12.1};

struct PowerEstimate {
  double Capacity = 0;     // watt-hours after temperature derating
  double BatteryLife = 0;  // days
  double CardDays = 0;     // days of recording the card holds
  bool GelTooCold = false;
  bool SelfDischargeConsidered = false;  // gel only: life long enough for self-discharge to count
};

// The estimate for the set-up; gpsOffAfterLocks is the state of "GPS Off after 60 Locks".
PowerEstimate EstimatePower(const SetUpState& state, bool gpsOffAfterLocks);

// The share of the time the GPS receiver is on: 1 for continuous GPS, else its on-time (2
// minutes with "GPS Off after 60 Locks") per GPS interval.
double GpsDuty(const SetUpState& state, bool gpsOffAfterLocks);
// Bytes the recorder stores on its card per second at that GPS duty: one byte per sample instant
// and four per channel, and 80 bytes a second of GPS data while the GPS is on.
double CardBytesPerSecond(const SetUpState& state, double gpsDuty);

// A result as its label shows it: the whole part from wholeFrom upwards, else one decimal in
// four characters.
std::string ShowEstimate(double value, double wholeFrom);

inline constexpr double kCapacityWholeFrom = 38;
inline constexpr double kDaysWholeFrom = 21;

}  // namespace kuvo::setup
