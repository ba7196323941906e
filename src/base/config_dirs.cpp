/*
 * Finds where the tool's settings files may live, following the XDG base-directory rules for Linux
 * desktops. userConfigDir and systemConfigDirs each read the environment afresh, and
 * settingsFilePlaces joins their folders, user first, into full file paths without duplicates.
 */
#include "base/config_dirs.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace molk {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::filesystem::path userConfigDir() {
    // XDG_CONFIG_HOME counts only when it is absolute; a relative value falls back to HOME just as
    // an unset one does.
    std::filesystem::path configHome = environmentValue("XDG_CONFIG_HOME");
    if (!configHome.empty() && configHome.is_absolute())
        return configHome;
    const std::string home = environmentValue("HOME");
    if (home.empty())
        return {};
    return std::filesystem::path(home) / ".config";
}

std::vector<std::filesystem::path> systemConfigDirs() {
    std::vector<std::filesystem::path> dirs;
    const std::string value = environmentValue("XDG_CONFIG_DIRS");
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path dir(rest.substr(0, colon));
        // A relative entry means nothing here; desktop conventions say to ignore it.
        if (dir.is_absolute())
            dirs.push_back(dir);
        // Entries are split at each colon, and empty ones are skipped as relative: "/x::/y" gives
        // "/x" then "/y", and a trailing colon just ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    // This default also applies when XDG_CONFIG_DIRS is set but every entry in it is relative.
    if (dirs.empty())
        dirs.emplace_back("/etc/xdg");
    return dirs;
}

std::vector<std::string> settingsFilePlaces(std::string_view name) {
    std::vector<std::string> places;
    const auto add = [&places, name](const std::filesystem::path& dir) {
        std::string place = (dir / "molk" / name).string();
        // Duplicates are dropped in place, so the earlier folder keeps its rank: with
        // XDG_CONFIG_HOME=/etc/xdg and no XDG_CONFIG_DIRS, only one "/etc/xdg/molk/name" is
        // listed.
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(std::move(place));
    };
    if (const std::filesystem::path user = userConfigDir(); !user.empty())
        add(user);
    for (const std::filesystem::path& dir : systemConfigDirs())
        add(dir);
    return places;
}

} // namespace molk
