// Texts and control names shared by the live viewers' windows.
#pragma once

#include <string_view>

#include "acquisition/run_texts.h"

namespace kuvo::monitor::texts {

// Status bar. The run's own texts are the acquisition run's, shared with the headless recorder.
inline constexpr std::string_view kScanning = "     Scanning Ports...   WAIT ";
// Like its neighbours this is a view of a whole string literal, so it stays valid for the life of
// the program and its data() ends in a null character. The leading blanks belong to the text
// shown.
inline constexpr std::string_view kCheckPort = "  Check Port No.";
using acquisition::texts::kConnected;
using acquisition::texts::kHeaderReceived;
using acquisition::texts::kHeaderRefused;
using acquisition::texts::kListFailed;
using acquisition::texts::kPortLost;
using acquisition::texts::kPortOpenFailed;
using acquisition::texts::kRecordingFailed;
using acquisition::texts::kRecordingNotStarted;
using acquisition::texts::kRunEndedKept;
using acquisition::texts::kWaitingForKuvo;
using acquisition::texts::kWaitingForPort;

// Hints of the controls both viewers have.
inline constexpr std::string_view kSaveStreamHint = " Save received KUVO Data (KUVO Data Format)";
// The single quotes are part of the hint, and so is the leading blank that the hints here begin
// with.
inline constexpr std::string_view kSaveErrorHint = " Save Error List to 'error.csv'";
inline constexpr std::string_view kLoadExtHint =
    " Load KUVO Config File (if available) to generate KUVO Data File Header";
inline constexpr std::string_view kAutoScaleHint = " Auto Scale: Different Scale at each Channel";

// Captions.
inline constexpr std::string_view kStart = "START";
inline constexpr std::string_view kStop = "STOP";
inline constexpr std::string_view kNoPort = "No ser. Port";
// This half ends in a blank and the tail starts with one, so a number put between them needs no
// padding: with 0.5 the hint reads " 1st Order High Pass @ 0.5 Hz".
inline constexpr std::string_view kFilterHintHead = " 1st Order High Pass @ ";
inline constexpr std::string_view kFilterHintTail = " Hz";

// Controls.
inline constexpr std::string_view kPortComboBox = "PortComboBox";
// Each control name here is its constant's name without the leading k, apart from the two labels
// whose capitals differ, kSpsErrorLabel and kGpsLabel. A name is plain text to the compiler, so a
// misspelt one still builds.
inline constexpr std::string_view kStartPanel = "StartPanel";
inline constexpr std::string_view kStatusBar = "StatusBar";
inline constexpr std::string_view kTypeGroupBox = "TypeGroupBox";
inline constexpr std::string_view kSrateGroupBox = "SrateGroupBox";
inline constexpr std::string_view kGainGroupBox = "GainGroupBox";
inline constexpr std::string_view kSaveGroupBox = "SaveGroupBox";
inline constexpr std::string_view kLoadGroupBox = "LoadGroupBox";
inline constexpr std::string_view kSaveStreamCheckBox = "SaveStreamCheckBox";
inline constexpr std::string_view kSaveErrorCheckBox = "SaveErrorCheckBox";
inline constexpr std::string_view kSaveShiftCheckBox = "SaveShiftCheckBox";
inline constexpr std::string_view kLoadExtCheckBox = "LoadExtCheckBox";
inline constexpr std::string_view kFilterCheckBox = "FilterCheckBox";
inline constexpr std::string_view kOffsetCheckBox = "OffsetCheckBox";
inline constexpr std::string_view kAutoScaleCheckBox = "AutoScaleCheckBox";
inline constexpr std::string_view kDevNoLabel = "DevNoLabel";
inline constexpr std::string_view kVersionLabel = "VersionLabel";
inline constexpr std::string_view kBlockErrorLabel = "BlockErrorLabel";
inline constexpr std::string_view kSecErrorLabel = "SecErrorLabel";
// Starts with a small s, unlike the constant's own name; comparing string views is case-sensitive,
// so "SpsErrorLabel" would not match.
inline constexpr std::string_view kSpsErrorLabel = "spsErrorLabel";
// GPS is all capitals in the string, though not in the constant's name.
inline constexpr std::string_view kGpsLabel = "GPSLabel";
inline constexpr std::string_view kSatLabel = "SatLabel";
inline constexpr std::string_view kTempValLabel = "TempValLabel";
inline constexpr std::string_view kShiftValLabel = "ShiftValLabel";
inline constexpr std::string_view kZoomInPanel = "ZoomInPanel";
inline constexpr std::string_view kZoomOutPanel = "ZoomOutPanel";
inline constexpr std::string_view kIncAmpPanel = "IncAmpPanel";
inline constexpr std::string_view kDecAmpPanel = "DecAmpPanel";
inline constexpr std::string_view kImagePanel = "ImagePanel";
// Beside the status text: the name of the recording the last run completed, or the note on an
// unfinished one completed at the start.
inline constexpr std::string_view kRecordingLabel = "RecordingLabel";

// The radio buttons of the channel, rate and gain groups and the value each one stands for.
enum class RadioKind { kChannels, kRate, kGain };
// One row of the table below. Name and Caption are views that own nothing, so a row must be built
// from literals or other text that outlives it.
struct RadioButton {
  std::string_view Name;
  // Short numbers are padded with blanks, as in "  50 sps" beside "100 sps", so take the number
  // from Value and not from this text.
  std::string_view Caption;
  // Needed to read Value: 1 is both a channel count and a gain, so a search by value alone could
  // hit the wrong group.
  RadioKind Kind;
  // A channel count, a rate in sps or a gain factor, depending on Kind.
  int Value;
};
// Rows stand group by group with values ascending, and no pair of Kind and Value occurs twice.
// Channels are 1 or 3 with no 2, rates double from 50 to 800, gains double from 1 to 64. The array
// takes its length from the rows, so a loop over it picks up an added one.
inline constexpr RadioButton kRadioButtons[] = {
    {"Ch1RadioButton", "1 Channel", RadioKind::kChannels, 1},
    {"Ch3RadioButton", "3 Channels", RadioKind::kChannels, 3},
    {"sps50RadioButton", "  50 sps", RadioKind::kRate, 50},
    {"sps100RadioButton", "100 sps", RadioKind::kRate, 100},
    {"sps200RadioButton", "200 sps", RadioKind::kRate, 200},
    {"sps400RadioButton", "400 sps", RadioKind::kRate, 400},
    {"sps800RadioButton", "800 sps", RadioKind::kRate, 800},
    {"Gain1RadioButton", "  1", RadioKind::kGain, 1},
    {"Gain2RadioButton", "  2", RadioKind::kGain, 2},
    {"Gain4RadioButton", "  4", RadioKind::kGain, 4},
    {"Gain8RadioButton", "  8", RadioKind::kGain, 8},
    {"Gain16RadioButton", "16", RadioKind::kGain, 16},
    {"Gain32RadioButton", "32", RadioKind::kGain, 32},
    {"Gain64RadioButton", "64", RadioKind::kGain, 64},
};

}  // namespace kuvo::monitor::texts
