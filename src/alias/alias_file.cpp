/*
 * Parses the text of an alias file into AliasDefinition records. parseAliasText drops a leading
 * byte order mark, splits the text at LF and passes each line with its 1-based number to
 * AliasTextParser. The parser adds a definition for each section header and adds TYPE and
 * parameter lines to the last one; the first malformed line raises EDBEngineError through
 * failAtLine. readAliasFile loads the file with a size limit and gives each failure status its own
 * message.
 */
#include "alias/alias_file.h"

#include "alias/engine_error.h"

#include "base/ascii.h"
#include "base/regular_file.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

namespace molk {

namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDriverKey = "TYPE";

// An all-blank text gives an empty view; CR counts as a blank, so the CR of a CR LF line end is
// dropped here.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

[[noreturn]] void failAtLine(std::string_view fileName, int lineNumber, const std::string& problem) {
    throw EDBEngineError("Alias file " + quoted(fileName) + ", line " + std::to_string(lineNumber) + ": " +
                         problem + ".");
}

[[noreturn]] void failOnSystemError(const std::string& what, const std::string& path, int error) {
    throw EDBEngineError("Cannot " + what + " the alias file " + quoted(path) + ": " +
                         std::generic_category().message(error) + ".");
}

// Parse state between lines: the line that opened each alias, and where TYPE was seen in the
// current one, so that repeated definitions can point at the first.
struct SectionLines {
    int header = 0;
    int driver = 0;
};

class AliasTextParser {
public:
    explicit AliasTextParser(std::string_view fileName) : fileName_(fileName) {}

    void parseLine(std::string_view rawLine, int lineNumber) {
        lineNumber_ = lineNumber;
        // The NUL check runs on the raw line before trimming, so a NUL anywhere in the line is an
        // error, even among the blanks.
        if (rawLine.find('\0') != std::string_view::npos)
            fail("the line holds a NUL byte");
        const std::string_view line = trimmed(rawLine);
        // Only the first non-blank character marks a comment: "a=1 ;x" is a parameter whose value
        // is "1 ;x".
        if (line.empty() || line.front() == ';' || line.front() == '#')
            return;
        if (line.front() == '[')
            startSection(line);
        else
            addPair(line);
    }

    std::vector<AliasDefinition> takeAliases() { return std::move(aliases_); }

private:
    [[noreturn]] void fail(const std::string& problem) const { failAtLine(fileName_, lineNumber_, problem); }

    void startSection(std::string_view line) {
        // A line of just "[" fails here because its last character is '['; "[]" passes this check
        // and then fails below as an empty name.
        if (line.back() != ']' || line.size() < 2)
            fail("a section line must end with ']'");
        const std::string_view name = trimmed(line.substr(1, line.size() - 2));
        if (name.empty())
            fail("empty alias name");
        // A file may hold a hundred thousand sections: each name is looked up, not compared with
        // every one before it.
        const auto [first, added] = headerLines_.try_emplace(aliasNameKey(name), lineNumber_);
        if (!added)
            fail("alias " + quoted(name) + " is already defined at line " + std::to_string(first->second));
        aliases_.push_back(AliasDefinition{std::string(name), {}, {}});
        // sectionLines_ grows in step with aliases_, so the back() of each refers to the same
        // section.
        sectionLines_.push_back(SectionLines{lineNumber_, 0});
    }

    void addPair(std::string_view line) {
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            fail("expected [alias], name=value or a comment");
        const std::string_view name = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (name.empty())
            fail("parameter line without a name");
        if (aliases_.empty())
            fail("parameter line before the first [alias] section");

        AliasDefinition& alias = aliases_.back();
        SectionLines& lines = sectionLines_.back();
        // TYPE is matched on the trimmed name, ignoring case, so " type = X" also sets the driver
        // name, and a second such line in the section fails.
        if (sameAliasName(name, kDriverKey)) {
            if (lines.driver != 0)
                fail("TYPE of alias " + quoted(alias.name) + " is already given at line " +
                     std::to_string(lines.driver));
            alias.driverName = value;
            lines.driver = lineNumber_;
            return;
        }
        std::string param;
        param.reserve(name.size() + 1 + value.size());
        // For " SERVER NAME = /x " this builds "SERVER NAME=/x"; an empty value gives "SERVER
        // NAME=".
        param.append(name).append("=").append(value);
        alias.params.push_back(std::move(param));
    }

    std::string_view fileName_;
    // The line being parsed, kept so that fail can name it.
    int lineNumber_ = 0;
    std::vector<AliasDefinition> aliases_;
    std::vector<SectionLines> sectionLines_;
    std::unordered_map<std::string, int> headerLines_; // by aliasNameKey
};

} // namespace

std::string aliasNameKey(std::string_view name) {
    return asciiLowered(name);
}

bool sameAliasName(std::string_view a, std::string_view b) noexcept {
    return equalsIgnoringAsciiCase(a, b);
}

std::vector<AliasDefinition> parseAliasText(std::string_view text, std::string_view fileName) {
    // Only a mark at the very start is removed; one found later stays part of its line.
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    AliasTextParser parser(fileName);
    int lineNumber = 0;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        auto lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        parser.parseLine(text.substr(lineStart, lineEnd - lineStart), ++lineNumber);
        // A last line without LF is still parsed, and a trailing LF adds no empty line: for "a\n",
        // lineStart becomes 2, which equals the size, so the loop ends.
        lineStart = lineEnd + 1;
    }
    return parser.takeAliases();
}

std::vector<AliasDefinition> readAliasFile(const std::string& path) {
    RegularFileText file = readRegularFile(path, kMaxAliasFileSize);
    switch (file.status) {
    case RegularFileText::Status::Read:
        return parseAliasText(file.text, path);
    case RegularFileText::Status::OpenFailed:
        // failOnSystemError never returns, so these cases do not fall through into the next one.
        failOnSystemError("open", path, file.error);
    case RegularFileText::Status::ReadFailed:
        failOnSystemError("read", path, file.error);
    case RegularFileText::Status::NotRegular:
        throw EDBEngineError("The alias file " + quoted(path) + " is " + file.kind + ", not a regular file.");
    case RegularFileText::Status::TooLarge:
        // TooLarge leaves the switch and reaches the throw below, which names the limit.
        break;
    }
    throw EDBEngineError("The alias file " + quoted(path) + " is larger than " +
                         std::to_string(kMaxAliasFileSize) + " bytes.");
}

} // namespace molk
