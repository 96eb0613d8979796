// A symbolic link that names the simulated recorder's pseudo-terminal, as a device's stable
// name does: a simulator started again on the same link looks like the recorder coming back.
#pragma once

#include <filesystem>

namespace kuvo::sim {

class TerminalLink {
 public:
  // Makes `link` point at `target`, replacing a link that is there (a simulator that was killed
  // leaves its link behind). Throws std::runtime_error when the link cannot be made, or when
  // something other than a link has the name.
  TerminalLink(std::filesystem::path link, std::filesystem::path target);
  // Removes the link, unless another simulator has taken the name since.
  ~TerminalLink();
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

 private:
  std::filesystem::path link_, target_;
};

}  // namespace kuvo::sim
