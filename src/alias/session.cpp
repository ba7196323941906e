#include "alias/session.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace molk {

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string userAliasFile() {
    std::filesystem::path configHome = environmentValue("XDG_CONFIG_HOME");
    if (configHome.empty() || configHome.is_relative()) {
        const std::string home = environmentValue("HOME");
        if (home.empty())
            return {};
        configHome = std::filesystem::path(home) / ".config";
    }
    return (configHome / "molk" / "aliases.ini").string();
}

} // namespace

std::string LocateAliasFile() {
    if (std::string chosen = environmentValue("MOLK_ALIAS_FILE"); !chosen.empty())
        return chosen;
    if (std::string user = userAliasFile(); !user.empty()) {
        std::error_code ignored; // an unreachable file is as good as a missing one here
        if (std::filesystem::exists(user, ignored))
            return user;
    }
    return std::string(SystemAliasFile);
}

TSession::TSession(std::string aliasFile) : locateOnStart_(false), aliasFile_(std::move(aliasFile)) {}

TSession TSession::FromText(std::string_view text, std::string sourceName) {
    TSession session(std::move(sourceName));
    session.setAliases(ParseAliasText(text, session.aliasFile_));
    session.started_ = true;
    return session;
}

void TSession::start() {
    if (started_)
        return;
    if (locateOnStart_)
        aliasFile_ = LocateAliasFile();
    setAliases(ReadAliasFile(aliasFile_));
    started_ = true;
}

void TSession::setAliases(std::vector<AliasDefinition> aliases) {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(aliases.size());
    for (std::size_t i = 0; i < aliases.size(); ++i)
        index.emplace(AliasNameKey(aliases[i].name), i);
    aliases_ = std::move(aliases);
    index_ = std::move(index);
}

const AliasDefinition& TSession::findAlias(const std::string& alias) const {
    if (const auto found = index_.find(AliasNameKey(alias)); found != index_.end())
        return aliases_[found->second];
    throw EDBEngineError("Unknown alias \"" + alias + "\" (alias file \"" + aliasFile_ + "\").");
}

void TSession::GetAliasNames(TStringList& list) {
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
    static TSession defaultSession;
    return defaultSession;
}

} // namespace molk
