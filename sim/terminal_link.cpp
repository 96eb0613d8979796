// The link to a simulated recorder's line.
#include "sim/terminal_link.h"

#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kuvo::sim {

namespace fs = std::filesystem;

TerminalLink::TerminalLink(fs::path link, fs::path target)
    : link_(std::move(link)), target_(std::move(target)) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(link_, ec);
  if (fs::exists(status) && !fs::is_symlink(status)) {
    throw std::runtime_error("cannot make the link " + link_.string() +
                             ": something other than a link has that name");
  }
  // Made aside and renamed over the old one, so that the name never points nowhere.
  const fs::path fresh = link_.string() + ".new" + std::to_string(::getpid());
  fs::remove(fresh, ec);
  fs::create_symlink(target_, fresh, ec);
  if (!ec) fs::rename(fresh, link_, ec);
  if (ec) {
    fs::remove(fresh, ec);
    throw std::runtime_error("cannot make the link " + link_.string() + ": " + ec.message());
  }
}

TerminalLink::~TerminalLink() {
  std::error_code ec;
  if (fs::read_symlink(link_, ec) == target_ && !ec) fs::remove(link_, ec);
}

}  // namespace kuvo::sim
