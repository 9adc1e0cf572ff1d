#pragma once
// Where the program keeps its data: the per-user data folder named after the
// application identifier ($XDG_DATA_HOME/<identifier>, by default
// ~/.local/share/<identifier>), with the legacy folder beside it.

#include <filesystem>
#include <string_view>

#include "shared/result.h"

namespace tamber::platform {

inline constexpr std::string_view kAppIdentifier = "com.corvinhatch.tamber";
inline constexpr std::string_view kLegacyAppIdentifier = "com.corvinhatch.musicplayer";

// The per-user data folder itself: $XDG_DATA_HOME when it is set to an absolute
// path, else $HOME/.local/share. Fails when neither can be named.
Result<std::filesystem::path> user_data_dir();

// user_data_dir() joined with the identifier.
Result<std::filesystem::path> app_data_dir(std::string_view identifier = kAppIdentifier);

}  // namespace tamber::platform
