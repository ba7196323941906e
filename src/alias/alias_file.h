#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace molk {

// The alias file holds the engine's whole configuration:
//
//   ; MOLK databases
//   [MOLK]
//   TYPE=INTRBASE
//   SERVER NAME=/var/lib/molk/molk.fdb
//   USER NAME=vemt
//   OPEN MODE=READ/WRITE
//
// - One [section] per alias; the section name is the alias name. Aliases keep the file's order.
// - TYPE=... (any letter case) names the alias's driver and is not a parameter line. A section
//   without TYPE has an empty driver name; TYPE given twice in one section is an error.
// - Every other name=value line is a parameter line. Lines keep the file's order, repeated names
//   included, and are rebuilt as name "=" value: "SERVER NAME = /x" becomes "SERVER NAME=/x", so
//   the value of SERVER NAME always starts at the line's 13th character.
// - A line splits at its first '='. The value may hold '=', ':', ';' and '#': there are no
//   comments after a value, only whole-line comments starting with ';' or '#'.
// - Blanks (space, tab, CR) around a line, a section name, a parameter name and a value are
//   dropped; blank lines are skipped. Lines end in LF or CR LF; a UTF-8 byte order mark at the
//   start is skipped; other bytes are kept as they are. The file is UTF-8 or, as the product's own
//   files are, Windows-1250: an alias is looked up by the exact bytes of its name.
// - Alias names compare ignoring ASCII letter case; a name defined twice is an error.
// - Errors: a name=value line before the first section, a line that is none of blank, comment,
//   [section] or name=value, an empty alias or parameter name, a NUL byte.
// - An empty file defines no aliases. Lines have no length limit; the file may hold at most
//   kMaxAliasFileSize bytes (the engine's data is a few aliases, anything bigger is a mistake).

struct AliasDefinition {
    std::string name;
    std::string driverName;
    std::vector<std::string> params;

    bool operator==(const AliasDefinition&) const = default;
};

inline constexpr std::size_t kMaxAliasFileSize = 1024 * 1024;

// Parses the text of an alias file; `fileName` only names the source in error messages.
// Raises EDBEngineError (with the line number) on the first malformed line.
std::vector<AliasDefinition> parseAliasText(std::string_view text, std::string_view fileName);

// Reads and parses the alias file at `path`. Raises EDBEngineError, naming the path, when the file
// is missing, unreadable, not a regular file (a FIFO, a device, a directory: it never waits on
// one), too large or malformed.
std::vector<AliasDefinition> readAliasFile(const std::string& path);

// ASCII letter case ignored, as alias names are compared.
bool sameAliasName(std::string_view a, std::string_view b) noexcept;
// The name with ASCII letters in lower case: names are the same exactly when their keys are equal.
std::string aliasNameKey(std::string_view name);

} // namespace molk
