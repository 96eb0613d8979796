// The state of a window's controls, held by its model: caption, hint, checked, enabled,
// visible, colour and items of every control, by the control's name. The window renders it;
// tests read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kuvo::monitor {

struct Rgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const Rgb&) const = default;
};

namespace colours {
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kAqua{0, 255, 255};
constexpr Rgb kLime{0, 255, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kSilver{192, 192, 192};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kMaroon{128, 0, 0};
constexpr Rgb kZoomPanel{255, 128, 64};
constexpr Rgb kAmplitudePanel{255, 128, 0};
}  // namespace colours

struct Control {
  std::string Caption;  // caption or text
  std::string Hint;     // shown in the status bar while the mouse is over the control
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  std::optional<Rgb> Colour;       // none: the system's button-face colour
  std::vector<std::string> Items;  // a combo box's list
  uint64_t Revision = 0;           // when it last changed
};

class FormState {
 public:
  // Adds a control; its name is how the window finds its widget.
  Control& Add(std::string_view name, std::string caption = {});
  bool Has(std::string_view name) const { return controls_.count(name) != 0; }
  const Control& Get(std::string_view name) const;
  // A control to change; it is marked as changed. Every name used must have been added.
  Control& Edit(std::string_view name);

  // Each shorthand does nothing for a control the form does not have, so that code shared by
  // windows with different sets of controls stays free of conditions.
  void SetCaption(std::string_view name, std::string caption);
  void SetEnabled(std::string_view name, bool enabled);
  void SetChecked(std::string_view name, bool checked);
  void SetColour(std::string_view name, std::optional<Rgb> colour);

  // Changes since a revision, for a window that renders what changed.
  uint64_t Revision() const { return revision_; }
  template <typename F>
  void ForEachChangedSince(uint64_t revision, F&& f) const {
    for (const auto& [name, control] : controls_) {
      if (control.Revision > revision) f(name, control);
    }
  }

 private:
  std::map<std::string, Control, std::less<>> controls_;
  uint64_t revision_ = 0;
};

}  // namespace kuvo::monitor
