#pragma once
// Internal to the database layer (and its tests): the `:name` markers of statement texts.

#include <string>
#include <string_view>
#include <vector>

namespace molk {

// Finds `:name` markers outside quotes and comments. Returns the text with each marker
// replaced by '?', the distinct names in order of first use, and for each '?' the index of
// its name (a repeated name binds the same value).
struct ParsedSql {
    std::string text;
    std::vector<std::string> names;
    std::vector<int> markerNames;
};
ParsedSql parseSqlParams(std::string_view sql);

namespace db {

// Names of parameters, fields and connection parameters match whatever their letter case.
bool sameName(std::string_view a, std::string_view b);

} // namespace db

} // namespace molk
