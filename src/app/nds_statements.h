#pragma once

#include <array>
#include <string_view>

namespace molk {

// The first update step: SQL that updates and extends DNDSCHEM, DCZYNN, DSYNCHEM,
// DKRTCHEM, DMETPOM and DMETCZYN. Executed one by one in this order in a single
// transaction. The texts are Windows-1250 bytes, one statement per entry, no
// terminator and no parameters; they need SQL dialect 1 (double quotes are strings)
// and must reach the server unchanged.
extern const std::array<std::string_view, 96> NdsStatements;

} // namespace molk
