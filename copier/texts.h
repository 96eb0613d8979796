// Every text the card copier shows, in one place, byte for byte (leading and trailing blanks are
// part of the texts).
#pragma once

namespace kuvo::copier::texts {

// Holds the fixed wording as pointers to constant character arrays; there is no logic here and
// nothing to set up before use. Some texts are whole, while others are pieces that a caller joins
// to a name, a count or another text, so their colons, dashes, line breaks and blanks do the
// spacing. The window turns status texts, captions and hints into Qt strings through the local
// 8-bit encoding, and plain ASCII letters come through that unchanged. The date in the caption is
// ordinary text and is not derived from the build.
inline constexpr const char* kCaption =
    "   Kuvo Copy                                  Ver.  29-Oct-2013";
// A bare file name without a directory: the place to look for it has to come from the code that
// plays it.
inline constexpr const char* kSoundFile = "quor.wav";

// Column titles.
inline constexpr const char* kQuorLabel = "KUVO ???";
inline constexpr const char* kNoKuvo = "NO KUVO";
inline constexpr const char* kFirstCopy = "First Copy";
inline constexpr const char* kFirstCopyPc = "First Copy (PC)";
// ScaleLayout in the window's code measures this text and kSecondCopyUsb2 from literals of its
// own. A longer wording here must be repeated there, or the columns are scaled for the old width.
inline constexpr const char* kFirstCopyUsb1 = "First Copy (USB1)";
// Two blanks before the bracket, where kSecondCopyPc has one: the two are different strings, and a
// comparison of one with the other fails.
inline constexpr const char* kSecondCopyInitial = "Second Copy  (PC)";
inline constexpr const char* kSecondCopyPc = "Second Copy (PC)";
inline constexpr const char* kSecondCopyUsb2 = "Second Copy (USB2)";
inline constexpr const char* kNoSecondCopy = "No Second Copy";

// Buttons, check boxes and their hints.
inline constexpr const char* kCopyAll = "Copy All";
inline constexpr const char* kCopyAllHint =
    "  Copies all available Data from KUVO sD Card to selected Drives ";
inline constexpr const char* kCopyLast = "Copy Last";
inline constexpr const char* kCopyLastHint =
    "  Copies Last Day Data only from KUVO sD Card to selected Drives ";
inline constexpr const char* kDelete = "Delete sD-Card";
inline constexpr const char* kDeleteHint = "  Deletes KUVO sD Card;  performs no Copy !!";
inline constexpr const char* kAutoDelete = "Auto Delete + Format";
inline constexpr const char* kAutoDeleteHint = "  Formats KUVO sD Card after Copying";
inline constexpr const char* kDeleteOnly = "Delete + Format Only";
inline constexpr const char* kDeleteOnlyHint = "  Formats KUVO sD Card only;  performs NO Copy !!";
inline constexpr const char* kLoadConfig = "Load Config";
inline constexpr const char* kLoadConfigHint = "  Uploads new Configuration to KUVO";
inline constexpr const char* kDeleteConfig = "Delete Config";
inline constexpr const char* kOneCopy = "One Copy Only";
inline constexpr const char* kOneCopyHint = "  Copy to 'First Copy' only";
inline constexpr const char* kNewDir = "New Directory";
inline constexpr const char* kNewDirHint = "  Builds new Directory  at 'First Copy' Drive";
inline constexpr const char* kNewDir2Hint = "  Builds new Directory  at 'Second Copy' Drive";
inline constexpr const char* kDirEditHint = "  Enter new Directory Name by DoubleClick";
inline constexpr const char* kRilk = "Auto Start Rilk";
inline constexpr const char* kRilkHint = " Automatischer Start nach Quornwechsel";

// Status texts.
inline constexpr const char* kCopying = "    Copying ...   ";
inline constexpr const char* kCopyDone = "   Copy Done   ";
inline constexpr const char* kFormatting = "    Formatting ...   ";
inline constexpr const char* kConfigSaved = "    Current Config saved";
inline constexpr const char* kCardFormatted = "    sD Card formatted";
inline constexpr const char* kConfigReloaded = "    Current Config reloaded";
// A label without a buddy shows the ampersand as it stands. In a check box caption Qt would take a
// single one as a shortcut mark, and it would have to be doubled.
inline constexpr const char* kCopiedDeleted = " sD-Card Copied & Deleted  ";
inline constexpr const char* kDeleted = " sD-Card Deleted  ";
inline constexpr const char* kConfigApplied = "    New Config applied";

// Failures that end the program (modal messages).
inline constexpr const char* kCopyFailedCheck = "  Copy failed! Check Data!!";
inline constexpr const char* kCopyFailed = "  Copy failed";
// The reasons under a failure's message.
inline constexpr const char* kAttemptsNote = " attempts)";
// Ends in a blank so that what was removed can follow directly; kRemovedDrive is a complete
// sentence part and takes nothing after it.
inline constexpr const char* kRemovedDuring = "removed during the operation: ";
inline constexpr const char* kRemovedDrive = "a drive was removed during the operation";
inline constexpr const char* kFormattingFailed = "  Formatting failed";
inline constexpr const char* kStartErrorPrefix = "Fehler: ";

// Failures the copier reports and survives (status texts of our own).
inline constexpr const char* kConfigNotSaved = "  Config not saved - sD Card not formatted";
inline constexpr const char* kConfigNotReloaded = "    Config reload failed";
inline constexpr const char* kConfigNotApplied = "    New Config failed";
inline constexpr const char* kNoDayToCopy = "  No Day Directory to copy";
inline constexpr const char* kBadDirName = "  Directory Name must be one level (no / or ..)";
// Starts with its own blank and dash, so it is appended to a text that has no trailing separator.
inline constexpr const char* kNotFormattedSuffix = " - sD Card not formatted";
inline constexpr const char* kLogNotCopied = "  Log not copied: ";
inline constexpr const char* kOffloadNotWritten = "  Manifest and Report not written";
inline constexpr const char* kDaysNotCopied = "  Not formatted - Days not copied to every Target: ";
inline constexpr const char* kRootFilesKept = "  Not formatted - Files in the Card's Root: ";
// Spells out the file name that kConfigTmp holds; if that constant changes, this text has to
// change with it.
inline constexpr const char* kHomeOnCard =
    "  Not formatted - the Start Directory (Config.tmp) is on the sD Card";
// Ends in two line breaks, which leave an empty line before the list of names. kFormatAnyway
// starts with one, so a list whose last name ends in a line break is also followed by an empty
// line.
inline constexpr const char* kRootFilesQuestion =
    "Formatting the card deletes these files in its root, which are not copied:\n\n";
inline constexpr const char* kFormatAnyway = "\nFormat the card anyway?";
inline constexpr const char* kFormatReasonPrefix = "\n\n";

// A symbolic link or special file met in a copy or its check: named, never followed or read.
inline constexpr const char* kRefusedEntry = "refused, a link or special file: ";
inline constexpr const char* kRefusedNotCopied = "  Links and special files not copied: ";

// Progress and the report.
inline constexpr const char* kReadingRecordings = "Reading the recordings for the report";
inline constexpr const char* kCheckingDay = "Checking ";
inline constexpr const char* kReportNote = "Report: ";
inline constexpr const char* kFlagsNote = " - flags: ";

// The log files on the card.
inline constexpr const char* kLogSuffix = "_log.txt";
// Configuration files on the card and in the start directory.
inline constexpr const char* kConfigTxt = "Config.txt";
inline constexpr const char* kConfigTmp = "Config.tmp";

}  // namespace kuvo::copier::texts
