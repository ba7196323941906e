// Feeds arbitrary bytes to the alias file parser and checks what the session then reports.
#include "alias/session.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// The aliases written back in the file's form; parsing this must give the same aliases.
std::string aliasText(const std::vector<molk::AliasDefinition>& aliases) {
    std::string text;
    for (const molk::AliasDefinition& alias : aliases) {
        text += "[" + alias.name + "]\n";
        if (!alias.driverName.empty())
            text += "TYPE=" + alias.driverName + "\n";
        for (const std::string& line : alias.params)
            text += line + "\n";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<molk::AliasDefinition> aliases;
    try {
        aliases = molk::parseAliasText(text, "fuzz.ini");
    } catch (const molk::Exception&) {
        return 0;
    }

    // Text that parsed once parses again: an exception escaping here is a finding.
    molk::TSession session = molk::TSession::FromText(text, "fuzz.ini");
    molk::TStringList names;
    molk::TStringList params;
    session.GetAliasNames(names);
    require(names.Count() == static_cast<int>(aliases.size()));
    for (int i = 0; i < names.Count(); ++i) {
        const molk::AliasDefinition& alias = aliases[static_cast<std::size_t>(i)];
        require(names[i] == alias.name && !alias.name.empty());
        session.GetAliasParams(names[i], params);
        require(params.Lines() == alias.params);
        for (const std::string& line : params.Lines())
            require(line.find('=') != std::string::npos && line.front() != '=');
        require(session.GetAliasDriverName(names[i]) == alias.driverName);
    }

    // No alias name can hold a line break, so this one is always unknown.
    try {
        session.GetAliasParams("no\nalias", params);
        require(false);
    } catch (const molk::EDBEngineError&) {
        require(params.Count() == 0);
    }

    require(molk::parseAliasText(aliasText(aliases), "again.ini") == aliases);
    return 0;
}
