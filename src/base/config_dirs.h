#pragma once
// Where the tool's settings files live, as desktop programs on Linux keep theirs.

#include <filesystem>
#include <vector>

namespace molk {

// The user's settings folder: $XDG_CONFIG_HOME, or $HOME/.config when that is unset, empty or
// relative; empty without HOME. The environment is read at each call.
std::filesystem::path userConfigDir();

// The system's settings folders in the order they are searched: the absolute entries of
// $XDG_CONFIG_DIRS (separated by ':'), or /etc/xdg when it has none.
std::vector<std::filesystem::path> systemConfigDirs();

} // namespace molk
