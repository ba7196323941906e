/*
 * Finds and loads the alias file for a TSession and answers alias lookups from it. locateAliasFile
 * takes $MOLK_ALIAS_FILE or else the first searched place where stat succeeds. start reads and
 * parses that file once, and each public call runs start before it uses aliases_ and the name
 * index that setAliases builds.
 */
#include "alias/session.h"

#include "base/config_dirs.h"
#include "base/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace molk {

namespace {

constexpr const char* kAliasFileVariable = "MOLK_ALIAS_FILE";

// Whether anything is at `place`: what is there is the alias file, even when it turns out not to
// be usable, so that the report names it. A place that cannot be looked at is passed over, and
// said so on stderr, since a file there would be missed.
bool somethingAt(const std::string& place) {
    struct stat info {};
    if (::stat(place.c_str(), &info) == 0)
        return true;
    const int error = errno;
    // ENOENT and ENOTDIR mean nothing is there; any other error, such as EACCES on a parent
    // folder, is reported and the place is passed over.
    if (error != ENOENT && error != ENOTDIR)
        writeDiagnostic("cannot look for the alias file \"" + place +
                        "\": " + std::generic_category().message(error));
    return false;
}

[[noreturn]] void failNotFound() {
    std::string message =
        "No alias file found. Searched, in this order: $" + std::string(kAliasFileVariable) + " (not set)";
    for (const std::string& place : aliasFilePlaces())
        message += ", \"" + place + "\"";
    throw EDBEngineError(message + ".");
}

} // namespace

std::vector<std::string> aliasFilePlaces() {
    std::vector<std::string> places = settingsFilePlaces("aliases.ini");
    // The system file is appended only when the places from settingsFilePlaces do not already hold
    // it, so this step does not list it a second time.
    if (std::find(places.begin(), places.end(), kSystemAliasFile) == places.end())
        places.emplace_back(kSystemAliasFile);
    return places;
}

std::string locateAliasFile() {
    // An empty value is treated as unset, and the search goes on to the listed places.
    if (std::string chosen = environmentValue(kAliasFileVariable); !chosen.empty())
        return chosen;
    for (const std::string& place : aliasFilePlaces()) {
        if (somethingAt(place))
            return place;
    }
    return {};
}

TSession::TSession(std::string aliasFile) : locateOnStart_(false), aliasFile_(std::move(aliasFile)) {}

TSession TSession::FromText(std::string_view text, std::string sourceName) {
    TSession session(std::move(sourceName));
    session.setAliases(parseAliasText(text, session.aliasFile_));
    session.started_ = true;
    return session;
}

void TSession::start() {
    if (started_)
        return;
    if (locateOnStart_) {
        // For a default session, aliasFile_ is looked up again on each try until start succeeds,
        // because started_ stays false after a throw.
        aliasFile_ = locateAliasFile();
        if (aliasFile_.empty())
            failNotFound();
    }
    setAliases(readAliasFile(aliasFile_));
    // This flag is set only after reading has succeeded, so a throw from readAliasFile leaves the
    // session unstarted and the next call tries again.
    started_ = true;
}

void TSession::setAliases(std::vector<AliasDefinition> aliases) {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(aliases.size());
    for (std::size_t i = 0; i < aliases.size(); ++i)
        index.emplace(aliasNameKey(aliases[i].name), i);
    aliases_ = std::move(aliases);
    index_ = std::move(index);
}

const AliasDefinition& TSession::findAlias(const std::string& alias) const {
    if (const auto found = index_.find(aliasNameKey(alias)); found != index_.end())
        return aliases_[found->second];
    throw EDBEngineError("Unknown alias \"" + alias + "\" (alias file \"" + aliasFile_ + "\").");
}

void TSession::GetAliasNames(TStringList& list) {
    // The list is cleared before start, so a failed start leaves it empty instead of holding older
    // entries.
    list.Clear();
    start();
    for (const AliasDefinition& definition : aliases_)
        list.Add(definition.name);
}

void TSession::GetAliasParams(const std::string& alias, TStringList& list) {
    list.Clear();
    start();
    for (const std::string& line : findAlias(alias).params)
        list.Add(line);
}

std::string TSession::GetAliasDriverName(const std::string& alias) {
    start();
    return findAlias(alias).driverName;
}

TSession& Session() {
    // A function-local static is built on the first call and lives until the process exits; it
    // locates its file only when first used.
    static TSession defaultSession;
    return defaultSession;
}

} // namespace molk
