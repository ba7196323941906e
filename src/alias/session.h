#pragma once

#include "alias/alias_file.h"
#include "alias/engine_error.h"
#include "base/string_list.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace molk {

// Where the default session finds the alias file (the form is described in alias_file.h):
//   1. $MOLK_ALIAS_FILE when it is set and not empty, whether or not the file exists;
//   2. else the first of aliasFilePlaces() at which there is something (a file, or anything that
//      then fails to read as one).
// Empty when nothing is found. The environment is read each time, so a session that failed to
// start looks again next time.
std::string locateAliasFile();

// The places searched without $MOLK_ALIAS_FILE, in order: $XDG_CONFIG_HOME/molk/aliases.ini
// (XDG_CONFIG_HOME defaults to $HOME/.config; an unset, empty or relative one falls back to that
// default, and without HOME this place is skipped), then molk/aliases.ini in each of
// $XDG_CONFIG_DIRS (default /etc/xdg), then /etc/molk/aliases.ini.
std::vector<std::string> aliasFilePlaces();

inline constexpr std::string_view kSystemAliasFile = "/etc/molk/aliases.ini";

// The engine's session: a read-only view of the aliases in one alias file. It starts (reads and
// parses the file) on first use and keeps what it read for its lifetime; a failed start is not
// remembered, the next call tries again. Each call raises EDBEngineError when the session cannot
// start, a default session finding no file among them (the message names every place searched).
// Alias names are looked up ignoring ASCII letter case. One thread at a time.
class TSession {
public:
    // Locates the file with locateAliasFile() when it starts.
    TSession() = default;
    explicit TSession(std::string aliasFile);
    // A session already started on the text of an alias file; `sourceName` names it in messages.
    // Raises EDBEngineError when the text is malformed.
    static TSession FromText(std::string_view text, std::string sourceName);

    // Empties `list`, then fills it with every alias name in the file's order.
    void GetAliasNames(TStringList& list);
    // Empties `list`, then fills it with the alias's parameter lines in the file's order; raises
    // for an unknown alias (the list stays empty).
    void GetAliasParams(const std::string& alias, TStringList& list);
    // The alias's driver name, empty when its section has no TYPE; raises for an unknown alias.
    std::string GetAliasDriverName(const std::string& alias);

    // The file this session reads; for a default session, empty until it first tries to start.
    const std::string& AliasFile() const noexcept { return aliasFile_; }

private:
    void start();
    void setAliases(std::vector<AliasDefinition> aliases);
    const AliasDefinition& findAlias(const std::string& alias) const;

    bool locateOnStart_ = true;
    std::string aliasFile_;
    bool started_ = false;
    std::vector<AliasDefinition> aliases_;
    // Position in aliases_ by aliasNameKey: the list reads every alias, a hundred thousand of them.
    std::unordered_map<std::string, std::size_t> index_;
};

// The process's default session, on the alias file that locateAliasFile() names when it starts.
TSession& Session();

} // namespace molk
