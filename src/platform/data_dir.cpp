#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tamber::platform {

namespace {

// $HOME, or the password database's home folder when HOME is unset.
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::string buf(16384, '\0');
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

}  // namespace

Result<std::filesystem::path> user_data_dir() {
  // XDG base directories must be absolute; a relative value is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg);
  std::filesystem::path home = home_dir();
  if (home.empty()) return Error("neither XDG_DATA_HOME nor a home folder is set");
  return home / ".local" / "share";
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  TAMBER_ASSIGN_OR_RETURN(auto base, user_data_dir());
  return base / std::string(identifier);
}

}  // namespace tamber::platform
