// Texts of a run: the status texts a window shows in its status bar and the headless recorder
// writes to stderr, and the notes on completed and recovered recordings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "recording/recovery.h"

namespace kuvo::acquisition::texts {

inline constexpr std::string_view kWaitingForKuvo = "  waiting for KUVO... ";
inline constexpr std::string_view kConnected = "  Connected to KUVO ... ";
inline constexpr std::string_view kHeaderReceived = " KUVO Header received ";
inline constexpr std::string_view kHeaderRefused =
    " KUVO Header refused: channels or rate not possible; run goes on ";
inline constexpr std::string_view kPortLost = " Port lost: ";
inline constexpr std::string_view kRunEndedKept = " - run ended, recording kept";
// Behind kPortLost and the reason, while the program waits for the same device to return.
inline constexpr std::string_view kWaitingForPort = " - waiting for the port to come back... ";
inline constexpr std::string_view kPortMissing = " Port not there: ";
// A port that is there but cannot be opened (another program holds it): awaited all the same.
inline constexpr std::string_view kPortUnusable = " Port not usable: ";
// Behind kPortUnusable and who holds the port, while the program waits for it to be free.
inline constexpr std::string_view kWaitingForFreePort = " - waiting for the port to be free... ";
inline constexpr std::string_view kRecordingFailed = " Recording stopped: ";
inline constexpr std::string_view kRecordingNotStarted = " Not recorded: ";
inline constexpr std::string_view kListFailed = " List not complete: ";
inline constexpr std::string_view kPortOpenFailed = "The port could not be opened: ";

// The error list's line for the time without data while the port was away: the time of the
// last GPS time message before it, and the seconds until the stream came back.
inline constexpr std::string_view kGapLineTail = "; gap";

// A status text without the blanks that pad it in a status bar, for a line of a log.
inline std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Notes on recordings, shown beside the status text.
inline std::string RecordedText(const std::filesystem::path& file) {
  return " Recorded as " + file.filename().string() + " ";
}

inline std::string RecoveryText(const recording::Recovery& r) {
  using Kind = recording::Recovery::Kind;
  // A recording moved aside earlier (a full disk) is named, as it is not "streamdat.bin".
  const std::string name = r.Leftover.empty() || r.Leftover.filename() == "streamdat.bin"
                               ? std::string()
                               : " " + r.Leftover.filename().string();
  switch (r.What) {
    case Kind::kRecovered:
      return " Unfinished recording" + name + " completed as " + r.Final.filename().string() + " ";
    case Kind::kSetAside:
      return " streamdat.bin was no recording; kept as " + r.Final.filename().string() + " ";
    case Kind::kFailed:
      return " Unfinished recording" + name + " not completed: " + r.Reason + " ";
    case Kind::kInUse:
    case Kind::kNothing:
      break;
  }
  return "";
}

}  // namespace kuvo::acquisition::texts
