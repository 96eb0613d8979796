// Texts and control names shared by the live viewers' windows.
#pragma once

#include <string_view>

namespace kuvo::monitor::texts {

// Status bar.
inline constexpr std::string_view kScanning = "     Scanning Ports...   WAIT ";
inline constexpr std::string_view kCheckPort = "  Check Port No.";
inline constexpr std::string_view kWaitingForKuvo = "  waiting for KUVO... ";
inline constexpr std::string_view kConnected = "  Connected to KUVO ... ";
inline constexpr std::string_view kHeaderReceived = " KUVO Header received ";
inline constexpr std::string_view kHeaderRefused = " KUVO Header refused: channels or rate not possible; run goes on ";
inline constexpr std::string_view kPortLost = " Port lost: ";
inline constexpr std::string_view kRunEndedKept = " - run ended, recording kept";
inline constexpr std::string_view kRecordingFailed = " Recording stopped: ";
inline constexpr std::string_view kRecordingNotStarted = " Not recorded: ";
inline constexpr std::string_view kListFailed = " List not complete: ";
inline constexpr std::string_view kPortOpenFailed = "The port could not be opened: ";

// Hints of the controls both viewers have.
inline constexpr std::string_view kSaveStreamHint = " Save received KUVO Data (KUVO Data Format)";
inline constexpr std::string_view kSaveErrorHint = " Save Error List to 'error.csv'";
inline constexpr std::string_view kLoadExtHint =
    " Load KUVO Config File (if available) to generate KUVO Data File Header";
inline constexpr std::string_view kAutoScaleHint = " Auto Scale: Different Scale at each Channel";

// Captions.
inline constexpr std::string_view kStart = "START";
inline constexpr std::string_view kStop = "STOP";
inline constexpr std::string_view kNoPort = "No ser. Port";
inline constexpr std::string_view kFilterHintHead = " 1st Order High Pass @ ";
inline constexpr std::string_view kFilterHintTail = " Hz";

// Controls.
inline constexpr std::string_view kPortComboBox = "PortComboBox";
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
inline constexpr std::string_view kSpsErrorLabel = "spsErrorLabel";
inline constexpr std::string_view kGpsLabel = "GPSLabel";
inline constexpr std::string_view kSatLabel = "SatLabel";
inline constexpr std::string_view kTempValLabel = "TempValLabel";
inline constexpr std::string_view kShiftValLabel = "ShiftValLabel";
inline constexpr std::string_view kZoomInPanel = "ZoomInPanel";
inline constexpr std::string_view kZoomOutPanel = "ZoomOutPanel";
inline constexpr std::string_view kIncAmpPanel = "IncAmpPanel";
inline constexpr std::string_view kDecAmpPanel = "DecAmpPanel";
inline constexpr std::string_view kImagePanel = "ImagePanel";

// The radio buttons of the channel, rate and gain groups and the value each one stands for.
enum class RadioKind { kChannels, kRate, kGain };
struct RadioButton {
  std::string_view Name;
  std::string_view Caption;
  RadioKind Kind;
  int Value;
};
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
