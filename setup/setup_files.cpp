// Loading a set-up (the template or a saved one) and the two-step save of the set-up form.
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "setup/QuorSetUpProc3.h"
#include "setup/texts.h"

namespace kuvo::setup {

using enum ControlId;

namespace {

// Loads a set-up file into the form's state and controls, and saves the edited state in two
// clicks. Both directions share configLines_: GET_CONF fills it, the first save click updates it
// from state_ and writes it under the project name, and the second writes the same lines to
// config.txt. A failed load leaves its reason in message_ and asks the program to end; a failed
// save leaves its reason in saveError_ and can be tried again.
constexpr size_t kProjectNameWidth = 20;
constexpr size_t kExtensionLength = 4;
constexpr size_t kListedLineWidth = 40;  // a listed line longer than this is cut

// Compares the last four characters in lower case, so "Site.HEA" counts too. A name of four
// characters or fewer is refused, which keeps a bare ".hea" out of the list.
bool HasSetUpExtension(const std::string& name) {
  if (name.size() <= kExtensionLength) return false;
  std::string tail = name.substr(name.size() - kExtensionLength);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == texts::kSetUpExtension;
}

// The format may hold up to two %s marks and no other conversion. The buffer is then large enough,
// since each mark gives way to its argument. A failed conversion gives an empty text.
std::string Formatted(const char* format, const std::string& a, const std::string& b = {}) {
  std::string text(std::string(format).size() + a.size() + b.size() + 1, '\0');
  int n = std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

std::string Listed(const std::string& line) {
  return line.size() > kListedLineWidth ? line.substr(0, kListedLineWidth) + "..." : line;
}

// One list under its heading, at most kNotShownListed lines.
std::string ChangeList(const char* heading, const std::string& fileName,
                       const std::vector<LineChange>& changes) {
  std::string message = Formatted(heading, fileName);
  const size_t listed = std::min(changes.size(), static_cast<size_t>(texts::kNotShownListed));
  for (size_t i = 0; i < listed; ++i) {
    message += "\n" + std::string(texts::kNotShownLine) + std::to_string(changes[i].Line) + ":  " +
               Listed(changes[i].Before) + texts::kNotShownArrow + Listed(changes[i].After);
    if (changes[i].RepeatedIn) {
      message += Formatted(texts::kRepeatedAs, std::to_string(changes[i].RepeatedIn));
    }
  }
  if (changes.size() > listed) {
    message += "\n" + Formatted(texts::kNotShownMore, std::to_string(changes.size() - listed));
  }
  return message;
}

// Values the form cannot show, and keys given more than once, each list under its own heading.
std::string NotShownMessage(const std::string& fileName, const std::vector<LineChange>& changes) {
  std::vector<LineChange> notShown, repeated;
  // A nonzero RepeatedIn is the number of the line that counts for a repeated key; zero sends the
  // change to the first list.
  for (const LineChange& c : changes) (c.RepeatedIn ? repeated : notShown).push_back(c);
  std::string message;
  if (!notShown.empty()) message = ChangeList(texts::kNotShownHeading, fileName, notShown);
  if (!repeated.empty()) {
    if (!message.empty()) message += "\n\n";
    message += ChangeList(texts::kRepeatedHeading, fileName, repeated);
  }
  return message;
}

}  // namespace

void SetUpForm::RefreshSetUpFiles() {
  setUpFiles_.clear();
  std::error_code code;
  // Errors go to code instead of being thrown: an unreadable directory gives an empty list, and a
  // failure midway keeps the names found so far.
  for (std::filesystem::directory_iterator it(workDir_, code), end; !code && it != end;
       it.increment(code)) {
    const std::string name = it->path().filename().string();
    // A separate code, so that an entry whose type cannot be read is passed over without ending
    // the loop.
    std::error_code typeCode;
    if (HasSetUpExtension(name) && it->is_regular_file(typeCode)) setUpFiles_.push_back(name);
  }
  std::sort(setUpFiles_.begin(), setUpFiles_.end());
}

bool SetUpForm::GET_CONF() {
  INIT_STAT();
  const bool isTemplate = SourceFileName == texts::kTemplateFile;
  std::filesystem::path source = workDir_ / SourceFileName;
  ReadResult read = READ_CONF(source, configLines_);
  // Only a missing template is looked for in a second place; one that exists but is too large or
  // unreadable is reported, not replaced.
  if (read.Status == ReadStatus::Missing && isTemplate && !templateFallbackDir_.empty()) {
    source = templateFallbackDir_ / SourceFileName;
    read = READ_CONF(source, configLines_);
  }
  TemplateMissing = read.Status == ReadStatus::Missing;
  if (read.Status != ReadStatus::Ok) {
    switch (read.Status) {
      case ReadStatus::Missing:
        message_ = isTemplate
                       ? std::string(texts::kTemplateMissed)
                       : texts::kSetUpMissedBefore + SourceFileName + texts::kSetUpMissedAfter;
        break;
      case ReadStatus::TooLarge:
        message_ = Formatted(texts::kTooLarge, SourceFileName);
        break;
      case ReadStatus::NotSetUp:
        message_ = Formatted(texts::kNotSetUpFile, SourceFileName);
        break;
      default:
        message_ = Formatted(texts::kReadFailed, SourceFileName, read.Error);
        break;
    }
    configLines_.clear();
    quitRequested_ = true;
    return false;
  }
  // The order matters: the lines fill the state, the state fills the controls, and the shown
  // values are taken back. Only then can ChangedLines find differences such as CH_NUM=99 in the
  // file against CH_NUM=3 on the form.
  CONF2SETUP(configLines_, state_);
  SETUP2SCREEN();
  TakeShownValues();
  const std::vector<LineChange> changes = ChangedLines(configLines_, state_);
  if (!changes.empty()) message_ = NotShownMessage(SourceFileName, changes);
  SHOW_BOXES();
  CHECK_STAT();
  return true;
}

void SetUpForm::NewSetUpPanelClick() {
  SourceFileName = texts::kTemplateFile;
  state_.NameUnconfirmed = true;
  StartWarnTimer();
  GET_CONF();
}

void SetUpForm::SetUpFileBoxDblClick(const std::string& fileName) {
  if (!Usable(SetUpFileBox)) return;
  // Keeps the last part only, so a name with directories still opens in workDir_.
  const std::string name = std::filesystem::path(fileName).filename().string();
  if (name.empty()) return;
  std::error_code code;
  caption_ = texts::kOpenedCaption + std::filesystem::absolute(workDir_ / name, code).string();
  SourceFileName = name;
  // Takes off the last four characters without looking at them: "Alpha.hea" gives "Alpha", and a
  // name of four characters or fewer gives an empty project name.
  std::string project =
      name.substr(0, name.size() > kExtensionLength ? name.size() - kExtensionLength : 0);
  if (project.size() > kProjectNameWidth) project.resize(kProjectNameWidth);
  state_.ProjectName = project;
  SetText(ProjectLabeledEdit, project);
  if (!GET_CONF()) return;
  state_.NameUnconfirmed = false;
}

void SetUpForm::SavePanelClick() {
  saveError_.clear();
  saveFailureShown_ = false;
  // The caption decides which step is due. It changes only after a successful write, so a click
  // after a failure repeats the same step.
  if (Get(SavePanel).Caption == texts::kSaveSetUp) {
    // A set-up without a name would be saved as the hidden file ".hea".
    if (state_.ProjectName.empty()) {
      saveError_ = texts::kNoProjectName;
      SetStatus(Colour::Yellow, texts::kNoProjectName);
      saveFailureShown_ = true;
      return;
    }
    SetEnabled(SavePanel, false);
    // The boxes stay disabled after a successful write, so that the second click puts the lines
    // saved here into config.txt.
    DISABLE_BOXES();
    At(SavePanel).Colour = Colour::Yellow;
    SETUP2CONF(state_, configLines_);
    TargetFileName = state_.ProjectName + texts::kSetUpExtension;
    WriteResult written = WRITE_CONF(workDir_ / TargetFileName, configLines_);
    if (!written.Ok) {
      saveError_ = TargetFileName + ": " + written.Error;
      EnableBoxes();
      At(SavePanel).Colour = Colour::Plain;
      SetEnabled(SavePanel, true);
      SetStatus(Colour::Red, texts::kSetUpNotSaved + saveError_ + "  ");
      saveFailureShown_ = true;
      return;
    }
    At(SavePanel).Caption = texts::kSaveConfig;
    SetEnabled(SavePanel, true);
    SetStatus(Colour::Plain,
              texts::kIdleSetUpSavedBefore + TargetFileName + texts::kIdleSetUpSavedAfter);
  } else {
    SetEnabled(SavePanel, false);
    TargetFileName = texts::kConfigFile;
    WriteResult written = WRITE_CONF(workDir_ / TargetFileName, configLines_);
    if (!written.Ok) {
      saveError_ = TargetFileName + ": " + written.Error;
      SetEnabled(SavePanel, true);
      // The status text already names config.txt, so only the error follows it.
      SetStatus(Colour::Red, texts::kConfigNotSaved + written.Error + "  ");
      saveFailureShown_ = true;
      return;
    }
    At(SavePanel).Caption = texts::kSaveSetUp;
    SetEnabled(SavePanel, true);
    // Hidden, but enabled and back at the first step, ready for when it is shown again.
    SetVisible(SavePanel, false);
    SetStatus(Colour::Plain, texts::kIdleConfigSaved);
  }
}

}  // namespace kuvo::setup
