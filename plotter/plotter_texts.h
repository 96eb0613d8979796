// QuorPlotter's own texts and controls.
#pragma once

#include <string_view>

namespace kuvo::plotter::texts {

inline constexpr std::string_view kPlotterCaption =
    "KUVO  Plotter  / reduced                                                            "
    "Ver.  30-JAN-2014";
inline constexpr std::string_view kPlotterBootCaption = " Quor Plotter Boot";
inline constexpr std::string_view kSaveLists = "Save Lists";
// The two labels are control names, the two units captions: RowChart shows a span of 120 seconds
// as "2" and "min", one of 59 as "59" and "sec".
inline constexpr std::string_view kSecsLabel = "SecsLabel";
inline constexpr std::string_view kSecNameLabel = "SecNameLabel";
inline constexpr std::string_view kSeconds = "sec";
inline constexpr std::string_view kMinutes = "min";

}  // namespace kuvo::plotter::texts
