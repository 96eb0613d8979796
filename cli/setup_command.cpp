// kuvo setup: makes or changes a recorder set-up without a window, in the current directory,
// applying each setting as if it were set on the Quor_SetUp window, and writes NAME.hea and
// config.txt on --save.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/json_line.h"
#include "common/install_layout.h"
#include "setup/QuorSetUpProc3.h"
#include "setup/texts.h"

namespace kuvo::cli {
namespace {

using setup::ControlId;
using setup::SetUpForm;
using enum setup::ControlId;

// Drives the set-up form from the command line, turning each setting into the click, tick or typed
// text that a user would give on the window. The options act on one form in the order given, so an
// earlier one can enable or block the control a later one needs; a refusal by the form becomes a
// usage error that names the option to give first. A set-up must be loaded with --new or --open
// before any setting or --save. The estimates are read back from the form's labels and printed
// once all options are used up.
constexpr const char* kSetupUsage =
    "usage: kuvo setup (--new | --open NAME.hea) [settings...] [--save] [--json]\n"
    "Works in the current directory: --new starts from config.300, --open from a saved set-up.\n"
    "Settings are applied in the order given, as on the Quor_SetUp window:\n"
    "  --rate 50|100|200|400|800       --gain 1|2|4|8|16|32|64\n"
    "  --channels 1|2|3                --one-channel-recorder   (after --channels 1)\n"
    "  --high-pass on|off              --phase lin|min\n"
    "  --gps conti|cycled              --gps-interval 3..59     --gps-off-after 2..55\n"
    "  --gps-off-60-locks on|off       --chopper on|off         --mode low-power|high-res\n"
    "  --start-pos LAT,LON             --apply-start-pos on|off\n"
    "  --battery int|6v|9v|12v|gel     --battery-ah 2..99       --temperature -30..50 (by 5)\n"
    "  --add-load-mw MW   (12v, gel)   --card-gb 2..64\n"
    "  --project NAME     letters and digits are kept, at most 20\n"
    "--save writes NAME.hea and then config.txt; --json prints the estimates, warnings and\n"
    "status as JSON.\n";

// Strips spaces only, not tabs or line ends. For "  12.5 " the first kept index is 2 and the last
// is 5, so 4 characters are returned. Text of spaces alone gives an empty string, and the early
// return keeps npos out of substr.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Why a control cannot be changed now, in terms of the options that would allow it.
[[noreturn]] void Unavailable(const SetUpForm& form, const std::string& option, ControlId id) {
  std::string why;
  // Tested before the single controls: once the set-up is frozen, advice such as giving --battery
  // first would not help.
  if (!form.Get(ProjectLabeledEdit).Enabled) {  // the first save step froze the set-up
    why = "the set-up is saved already; give settings before --save";
  } else if (id == BattSizeSpinEdit) {
    why = "the internal battery has a fixed size; give --battery 6v, 9v, 12v or gel first";
  } else if (id == AddLoadEdit) {
    why = "an additional load counts only with --battery 12v or gel";
  } else if (id == GPSCycleSpinEdit || id == GPSOffSpinEdit || id == GPSOffCheckBox) {
    why = "only with cycled GPS: give --gps cycled first";
  } else if (id == LatSpinEdit || id == LonSpinEdit) {
    why = "the start position is not applied: give --apply-start-pos on first";
  } else if (id == OneChannelCheckBox) {
    why = "only for one channel: give --channels 1 first";
  } else if (id == Channel1_2RadioButton || id == Channel1_2_3RadioButton) {
    why = "the one-channel recorder records one channel only";
  } else if (id == SavePanel) {
    why = "needs a project name: give --project NAME first";
  } else {
    why = "not available now";
  }
  throw UsageError(option + ": " + why);
}

// Values must match a name exactly. The map sorts its keys as text, so the error for --rate lists
// 100, 200, 400, 50, 800.
ControlId Choose(const std::string& option, const std::string& value,
                 const std::map<std::string, ControlId>& choices) {
  auto it = choices.find(value);
  if (it == choices.end()) {
    std::string names;
    for (const auto& [name, id] : choices) names += (names.empty() ? "" : ", ") + name;
    throw UsageError(option + " takes one of " + names + ", not '" + value + "'");
  }
  return it->second;
}

// One run of the command around a single form, which carries the set-up from option to option. Run
// is meant to be called once, since the loaded and saved state is not reset.
class SetupRun {
 public:
  // The form gets two folders: the current directory for the user's files and the folder where the
  // shipped template is found. The current directory is taken here, so changing it later does not
  // reach the form through this path.
  SetupRun()
      : form_(std::filesystem::current_path(), ShippedFileDir(setup::texts::kTemplateFile)) {}

  // Returns the exit status once the options are used up.
  int Run(ArgList& args) {
    // Options take effect as they are read and are not collected first. A usage error in a later
    // option therefore does not undo a --save that has already written its files.
    while (!args.Done()) {
      const std::string option = args.Next();
      if (option == "--help" || option == "-h") {
        std::fputs(kSetupUsage, stdout);
        return 0;
      }
      // Handled before the test for a loaded set-up, so --json may stand anywhere on the line.
      if (option == "--json") {
        json_ = true;
        continue;
      }
      if (option == "--new" || option == "--open") {
        if (loaded_) throw UsageError("give only one of --new and --open");
        if (option == "--new") {
          form_.Click(NewSetUpPanel);
        } else {
          const std::string name = args.Value(option);
          // The length test comes first because size() - 4 would wrap round for a shorter name. It
          // also refuses a bare ".hea", which has an extension but no name, while "a.hea" passes.
          if (name.size() <= 4 || name.substr(name.size() - 4) != setup::texts::kSetUpExtension) {
            throw UsageError("--open takes a set-up file NAME.hea, not '" + name + "'");
          }
          // Only the file name is handed on: old/site.hea is asked for as site.hea, in keeping
          // with working in the current directory.
          form_.SetUpFileBoxDblClick(std::filesystem::path(name).filename().string());
        }
        // A failed load, or the values of the file that the form cannot show.
        if (!form_.Message().empty()) {
          // A message alone does not end the run, as it may only tell of values the form cannot
          // show. It is cleared once printed.
          std::fprintf(stderr, "kuvo setup: %s\n", form_.Message().c_str());
          form_.ClearMessage();
        }
        // This is what marks a load that cannot go on; it ends the command with status 1 before
        // any setting is applied.
        if (form_.QuitRequested()) return 1;
        loaded_ = true;
        continue;
      }
      if (!loaded_) throw UsageError(option + ": give --new or --open first");
      if (option == "--save") {
        // A failed save ends the run at once: later options are not applied and no estimates are
        // printed. Save has already told the reason on stderr.
        if (!Save()) return 1;
        continue;
      }
      Apply(option, args);
    }
    // Reached when the line held nothing but --json.
    if (!loaded_) throw UsageError("give --new or --open NAME.hea (see kuvo setup --help)");
    Print();
    return 0;
  }

 private:
  // The form answers false when the control cannot be used now. Unavailable then throws, so a
  // refused setting is never passed over in silence; Check and Type work the same way.
  void Click(const std::string& option, ControlId id) {
    if (!form_.Click(id)) Unavailable(form_, option, id);
  }
  void Check(const std::string& option, ControlId id, bool checked) {
    if (!form_.SetCheckBox(id, checked)) Unavailable(form_, option, id);
  }
  // Exit follows the new text as it would when a user leaves the field, so whatever the form does
  // on leaving sees the new value. It is not reached when the text was refused.
  void Type(const std::string& option, ControlId id, const std::string& text) {
    if (!form_.ChangeText(id, text)) Unavailable(form_, option, id);
    form_.Exit(id);
  }

  // Turns one option into one action on the form. The value is taken from `args` and checked for
  // its range or name first, so a bad value is reported as such even when the control is blocked
  // as well.
  void Apply(const std::string& option, ArgList& args) {
    if (option == "--rate") {
      Click(option, Choose(option, args.Value(option),
                           {{"50", sps50RadioButton},
                            {"100", sps100RadioButton},
                            {"200", sps200RadioButton},
                            {"400", sps400RadioButton},
                            {"800", sps800RadioButton}}));
    } else if (option == "--gain") {
      Click(option, Choose(option, args.Value(option),
                           {{"1", PreAmp1RadioButton},
                            {"2", PreAmp2RadioButton},
                            {"4", PreAmp4RadioButton},
                            {"8", PreAmp8RadioButton},
                            {"16", PreAmp16RadioButton},
                            {"32", PreAmp32RadioButton},
                            {"64", PreAmp64RadioButton}}));
    } else if (option == "--channels") {
      Click(option, Choose(option, args.Value(option),
                           {{"1", Channel1RadioButton},
                            {"2", Channel1_2RadioButton},
                            {"3", Channel1_2_3RadioButton}}));
    } else if (option == "--one-channel-recorder") {
      // Takes no value and can only set the box; there is no option to clear it again.
      Check(option, OneChannelCheckBox, true);
    } else if (option == "--high-pass") {
      Check(option, HighPassCheckBox, args.OnOff(option));
    } else if (option == "--phase") {
      Click(option, Choose(option, args.Value(option),
                           {{"lin", LinPhaseRadioButton}, {"min", MinPhaseRadioButton}}));
    } else if (option == "--gps") {
      Click(option, Choose(option, args.Value(option),
                           {{"conti", GPScontiRadioButton}, {"cycled", GPSCycledRadioButton}}));
    } else if (option == "--gps-interval") {
      Type(option, GPSCycleSpinEdit, std::to_string(args.IntValue(option, 3, 59)));
    } else if (option == "--gps-off-after") {
      Type(option, GPSOffSpinEdit, std::to_string(args.IntValue(option, 2, 55)));
    } else if (option == "--gps-off-60-locks") {
      Check(option, GPSOffCheckBox, args.OnOff(option));
    } else if (option == "--chopper") {
      Check(option, ChopperCheckBox, args.OnOff(option));
    } else if (option == "--mode") {
      Click(option, Choose(option, args.Value(option),
                           {{"low-power", LowPowerRadioButton}, {"high-res", HighResRadioButton}}));
    } else if (option == "--start-pos") {
      StartPosition(option, args.Value(option));
    } else if (option == "--apply-start-pos") {
      Check(option, StartPosCheckBox, args.OnOff(option));
    } else if (option == "--battery") {
      Click(option, Choose(option, args.Value(option),
                           {{"int", IntBattRadioButton},
                            {"6v", Ext6VBattRadioButton},
                            {"9v", Ext9VBattRadioButton},
                            {"12v", Ext12VBattRadioButton},
                            {"gel", Ext12VGelBattRadioButton}}));
    } else if (option == "--battery-ah") {
      Type(option, BattSizeSpinEdit, std::to_string(args.IntValue(option, 2, 99)));
    } else if (option == "--temperature") {
      const int64_t degrees = args.IntValue(option, -30, 50);
      // The remainder also works below zero: -15 % 5 is 0 and passes, while -12 % 5 is -2 and is
      // refused.
      if (degrees % 5 != 0) throw UsageError("--temperature goes in steps of 5 degrees");
      Type(option, TemperatureSpinEdit, std::to_string(degrees));
    } else if (option == "--add-load-mw") {
      AddLoad(option, args.Value(option));
    } else if (option == "--card-gb") {
      Type(option, CardSizeSpinEdit, std::to_string(args.IntValue(option, 2, 64)));
    } else if (option == "--project") {
      const std::string name = args.Value(option);
      // Does not go through Type, because the project name is taken over by a double click and not
      // by leaving the field.
      if (!form_.ChangeText(ProjectLabeledEdit, name))
        Unavailable(form_, option, ProjectLabeledEdit);
      form_.DoubleClick(ProjectLabeledEdit);
      // The form keeps only letters and digits, so a name such as "--" can be accepted as text and
      // still leave no project name. The state has to be looked at afterwards to notice this.
      if (form_.State().ProjectName.empty()) {
        throw UsageError("--project needs letters or digits, not '" + name + "'");
      }
    } else {
      throw UsageError("unknown option '" + option + "' (see kuvo setup --help)");
    }
  }

  // Both numbers are parsed before the form is touched, so a bad longitude does not leave a new
  // latitude behind. "48,-11" splits at index 2 into 48 and -11; without a comma both stay empty
  // and the usage error follows.
  void StartPosition(const std::string& option, const std::string& value) {
    const size_t comma = value.find(',');
    auto lat =
        comma == std::string::npos ? std::nullopt : ParseInt(value.substr(0, comma), -90, 90);
    auto lon =
        comma == std::string::npos ? std::nullopt : ParseInt(value.substr(comma + 1), -180, 180);
    if (!lat || !lon) {
      throw UsageError(option + " takes LAT,LON in whole degrees (-90..90,-180..180), not '" +
                       value + "'");
    }
    if (!form_.ChangeText(LatSpinEdit, std::to_string(*lat))) {
      Unavailable(form_, option, LatSpinEdit);
    }
    form_.ChangeText(LonSpinEdit, std::to_string(*lon));
    // Called once, after both texts are in, so the form handles leaving the field with the pair
    // complete.
    form_.Exit(LatSpinEdit);
  }

  void AddLoad(const std::string& option, const std::string& value) {
    // Allows digits with at most one point, so signs, exponents and spaces are refused. The find
    // and rfind results agree when there is one point, and also when there is none, as both are
    // then npos. "12.5" passes; "1.2.5" fails because they give 1 and 3.
    const bool plain = !value.empty() &&
                       value.find_first_not_of("0123456789.") == std::string::npos &&
                       value.find('.') == value.rfind('.') && value != ".";
    if (!plain)
      throw UsageError(option + " takes milliwatts such as 500 or 12.5, not '" + value + "'");
    Type(option, AddLoadEdit, value);
  }

  bool Save() {
    // Tested up front so that a missing project name is a usage error with advice, not a failed
    // save.
    if (!form_.Usable(SavePanel)) Unavailable(form_, "--save", SavePanel);
    // The form saves in two clicks on the same panel, NAME.hea first and then config.txt. The
    // error is looked at after each click, so a failed first step keeps the second from running.
    // When the second step fails, the first file may already be on disk.
    for (int step = 0; step < 2; ++step) {
      form_.SavePanelClick();
      if (!form_.SaveError().empty()) {
        std::fprintf(stderr, "kuvo setup: not saved: %s\n", form_.SaveError().c_str());
        return false;
      }
    }
    // Filled only after both steps went through, so Print never lists files of a save that failed.
    saved_ = {form_.State().ProjectName + setup::texts::kSetUpExtension, setup::texts::kConfigFile};
    return true;
  }

  // Takes the texts from the form's own labels and computes nothing itself. The JSON output keeps
  // them with their padding, while the plain lines are trimmed.
  void Print() const {
    const std::string capacity = form_.Get(CellCapacityLabel).Text;
    const std::string life = form_.Get(BattLifeLabel).Text;
    const std::string card = form_.Get(RecordCapacityLabel).Text;
    const std::string note = form_.Get(BattWarnLabel).Text;
    const std::vector<std::string> warnings = form_.ActiveWarnings();
    if (json_) {
      Json json;
      json["project"] = form_.State().ProjectName;
      json["capacity"] = capacity;
      json["battery_life"] = life;
      json["card_capacity"] = card;
      json["battery_note"] = note;
      json["warnings"] = warnings;
      json["status"] = form_.StatusText();
      json["saved"] = saved_;
      std::printf("%s\n", JsonLine(json).c_str());
      return;
    }
    std::printf("capacity [Wh]         %s\n", Trimmed(capacity).c_str());
    std::printf("battery life [days]   %s\n", Trimmed(life).c_str());
    std::printf("card capacity [days]  %s\n", Trimmed(card).c_str());
    std::printf("battery note          %s\n", Trimmed(note).c_str());
    for (const std::string& warning : warnings) {
      std::printf("warning               %s\n", Trimmed(warning).c_str());
    }
    std::printf("status                %s\n", Trimmed(form_.StatusText()).c_str());
    for (const std::string& file : saved_) std::printf("saved                 %s\n", file.c_str());
  }

  SetUpForm form_;
  // Set once a load got through. It guards both against a second --new or --open and against
  // settings given before the first.
  bool loaded_ = false;
  bool json_ = false;
  std::vector<std::string> saved_;
};

}  // namespace

// Without arguments the usage goes to stderr with status 2, whereas --help prints it on stdout
// with status 0. A UsageError from the run is not caught here and passes on to the caller.
int RunSetupCommand(int argc, char** argv) {
  ArgList args(argc, argv);
  if (args.Done()) {
    std::fputs(kSetupUsage, stderr);
    return 2;
  }
  SetupRun run;
  return run.Run(args);
}

}  // namespace kuvo::cli
