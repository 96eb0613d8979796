// Every text Quor_SetUp shows or writes: captions, hints, status and message texts.
#pragma once

namespace kuvo::setup::texts {

// Window captions.
inline constexpr const char* kFormCaption =
    "   KUVO  SetUp                                  Ver.  28-Feb-2014";
inline constexpr const char* kOpenedCaption = "QUOR SetUp     ";
inline constexpr const char* kConfirmedCaption = "QUOR 3C SetUp    ";

// Files.
inline constexpr const char* kTemplateFile = "config.300";
inline constexpr const char* kConfigFile = "config.txt";
inline constexpr const char* kSetUpExtension = ".hea";

// Messages that end the program after a failed load.
inline constexpr const char* kTemplateMissed = "Default file \"config.300\" missed";
inline constexpr const char* kSetUpMissedBefore = "SetUp file \"";
inline constexpr const char* kSetUpMissedAfter = "\" missed";
inline constexpr const char* kReadFailed = "File \"%s\" could not be read: %s";
inline constexpr const char* kTooLarge = "File \"%s\" is too large for a configuration file";
inline constexpr const char* kNotSetUpFile = "File \"%s\" is not a set-up file";

// Message after a load: known lines whose values the form cannot show, one per line after the
// heading ("line 12:  CH_NUM=99  ->  CH_NUM=3"), at most kNotShownListed of them; then the
// earlier lines of keys given again ("line 12:  S_RATE=100  ->  S_RATE=400  (as line 13)").
inline constexpr const char* kNotShownHeading =
    "The form cannot show some values of \"%s\".\nThey are shown, and will be saved, as follows:";
inline constexpr const char* kNotShownLine = "line ";
inline constexpr const char* kNotShownArrow = "  ->  ";
inline constexpr const char* kNotShownMore = "... and %s more";
// A key given more than once: its last line counts, and the earlier ones are saved as it.
inline constexpr const char* kRepeatedHeading =
    "Some keys are given more than once in \"%s\"; the last line of each counts.\nThe "
    "earlier lines will be saved as follows:";
inline constexpr const char* kRepeatedAs = "  (as line %s)";
inline constexpr int kNotShownListed = 10;

// Status bar: warnings.
inline constexpr const char* kDriftHalf =
    "  Drift during GPS Interval exceeds half a Sample;  Reduce GPS Interval to ";
inline constexpr const char* kDriftOne =
    "  Drift during GPS Interval exceeds one Sample;  Reduce GPS Interval to ";
inline constexpr const char* kInsertName = "Insert Project Name; Confirm Name with Double Click ";
inline constexpr const char* kGelTooCold = "  Temperature too low for Gel Batteries";

// Status bar: idle texts.
inline constexpr const char* kIdleStart = "  Start a New SetUp or double-click a saved SetUp  ";
inline constexpr const char* kIdleDriftOk = "  GPS Interval suits the Sampling Rate  ";
inline constexpr const char* kIdleNameOk = "  Project Name confirmed  ";
inline constexpr const char* kIdleNoWarnings = "  No Warnings  ";
inline constexpr const char* kIdleSetUpSavedBefore = "  SetUp saved as ";
inline constexpr const char* kIdleSetUpSavedAfter = ";  now Save config.txt  ";
inline constexpr const char* kIdleConfigSaved = "  config.txt saved;  copy it to the Card  ";

// Status bar: failures of a save.
inline constexpr const char* kSetUpNotSaved = "  SetUp NOT saved: ";
inline constexpr const char* kConfigNotSaved = "  config.txt NOT saved: ";
inline constexpr const char* kNoProjectName =
    "  No Project Name: Insert Project Name; Confirm with Double Click ";

// Drift recommendation suffix.
inline constexpr const char* kMinSuffix = " min ";

// Battery notes.
inline constexpr const char* kNoteNeglectedStart = "  Battery self-discharge neglected  ";
inline constexpr const char* kNoteNeglected = " Battery self-discharge neglected ";
inline constexpr const char* kNote6V =
    " Battery self-discharge neglected ; runs downto 5 Volts only ";
inline constexpr const char* kNoteConsidered = "  Battery self-discharge considered  ";
inline constexpr const char* kResultStart = "00.0";

// Start position.
inline constexpr const char* kDefaultStartPos = ">SIP+52+013+0000";
inline constexpr const char* kNorth = "(N)";
inline constexpr const char* kSouth = "(S)";
inline constexpr const char* kEast = "(E)";
inline constexpr const char* kWest = "(W)";

// Captions of controls that are not the model's own (labels beside fields, box titles).
inline constexpr const char* kSelectBelow = "or select below";
inline constexpr const char* kProjectLabel = "Project";
inline constexpr const char* kNewSetUp = "New SetUp";
inline constexpr const char* kSaveSetUp = "Save SetUp";
inline constexpr const char* kSaveConfig = "Save config.txt";
inline constexpr const char* kExit = "EXIT";
inline constexpr const char* kTrueCapacityLabel = "True Capacity  [Wh]";
inline constexpr const char* kBattLifeLabel = "Battery Life      [days]";
inline constexpr const char* kCardCapacityLabel = "Card Capacity    [days]";

}  // namespace kuvo::setup::texts
