#pragma once
// Where the tool's settings files live, as desktop programs on Linux keep theirs.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace molk {

// The variable's value; empty when it is unset.
std::string environmentValue(const char* name);

// The user's settings folder: $XDG_CONFIG_HOME, or $HOME/.config when that is unset, empty or
// relative; empty without HOME. The environment is read at each call.
std::filesystem::path userConfigDir();

// The system's settings folders in the order they are searched: the absolute entries of
// $XDG_CONFIG_DIRS (separated by ':'), or /etc/xdg when it has none.
std::vector<std::filesystem::path> systemConfigDirs();

// The places of the tool's settings file `name` in the order they are searched: molk/`name` in
// the user's folder (when there is one), then in each of the system's; each place once.
std::vector<std::string> settingsFilePlaces(std::string_view name);

} // namespace molk
