// Control state of a window's model.
#include "monitor/form_state.h"

#include <stdexcept>

namespace kuvo::monitor {

// Adding a name that already exists replaces only its caption; its other fields stay as they were.
Control& FormState::Add(std::string_view name, std::string caption) {
  Control& c = controls_[std::string(name)];
  c.Caption = std::move(caption);
  c.Revision = ++revision_;
  return c;
}

const Control& FormState::Get(std::string_view name) const {
  auto it = controls_.find(name);
  if (it == controls_.end()) throw std::logic_error("no control " + std::string(name));
  return it->second;
}

// The revision is stamped before the caller writes, so a kept reference written to later goes
// unnoticed by ForEachChangedSince; call Edit again for each change.
Control& FormState::Edit(std::string_view name) {
  auto it = controls_.find(name);
  if (it == controls_.end()) throw std::logic_error("no control " + std::string(name));
  it->second.Revision = ++revision_;
  return it->second;
}

void FormState::SetCaption(std::string_view name, std::string caption) {
  auto it = controls_.find(name);
  // An equal caption leaves the revision alone, so the control isn't reported as changed.
  if (it == controls_.end() || it->second.Caption == caption) return;
  it->second.Caption = std::move(caption);
  it->second.Revision = ++revision_;
}

void FormState::SetEnabled(std::string_view name, bool enabled) {
  // Has keeps Edit from throwing on an absent control. Unlike SetCaption, this stamps a new
  // revision even when the value stays the same.
  if (Has(name)) Edit(name).Enabled = enabled;
}

void FormState::SetChecked(std::string_view name, bool checked) {
  if (Has(name)) Edit(name).Checked = checked;
}

void FormState::SetColour(std::string_view name, std::optional<Rgb> colour) {
  if (Has(name)) Edit(name).Colour = colour;
}

}  // namespace kuvo::monitor
