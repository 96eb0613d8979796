// A pseudo-terminal that plays the recorder's end of a serial line: the viewer opens the
// terminal's device path as its port. Closing it is what a pulled adapter looks like.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kuvo::sim {

class PseudoTerminal {
 public:
  PseudoTerminal();  // throws std::runtime_error when none can be made
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The device path a viewer opens, for example /dev/pts/3.
  const std::string& Path() const { return path_; }
  // Writes what the line takes now; returns the bytes written. Like a serial line, bytes that
  // find no room are not sent.
  size_t Write(std::span<const uint8_t> bytes);
  // Closes the recorder's end.
  void Close();

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open so the line stays up while no viewer has it open
  std::string path_;
};

}  // namespace kuvo::sim
