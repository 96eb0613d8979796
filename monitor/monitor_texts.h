// QuorMonitor's own texts: window captions, group captions and hints.
#pragma once

#include <string_view>

namespace kuvo::monitor::texts {

inline constexpr std::string_view kMonitorCaption =
    "KUVO  Monitor                                                                       "
    "Ver.  30-Jan-2014";
inline constexpr std::string_view kMonitorBootCaption = " Quor Monitor Boot";

// The spectrum window, from the context menu or its key.
inline constexpr std::string_view kSpectrumAction = "Spectrum...";
inline constexpr std::string_view kSpectrumKey = "F2";
inline constexpr std::string_view kSpectrumCaption = "KUVO  Monitor  Spectrum";

inline constexpr std::string_view kSaveShiftHint = " Save Shift Values to 'shift.csv'";
inline constexpr std::string_view kOffsetHint = " Reset Offset:  Offset Check before each Screen Cycle";

}  // namespace kuvo::monitor::texts
