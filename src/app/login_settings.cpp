/*
 * Finds the tool's login by reading each candidate settings file with a size-capped read, parsing
 * its text line by line into optional keys, and merging the files so that the earliest file
 * holding a key wins. The parser tracks only whether the current section is [Login], and it keeps
 * the first value of each name. A file that fails to read gives no keys and reports why on stderr.
 * A key found in no file falls back to the defaults of LoginSettings.
 */
#include "app/login_settings.h"

#include "base/ascii.h"
#include "base/config_dirs.h"
#include "base/diagnostics.h"
#include "base/regular_file.h"
#include "base/text_codec.h"

#include <optional>
#include <system_error>

namespace molk {

namespace {

// A settings file of a few lines; anything near this size is a mistake.
constexpr std::size_t kMaxLoginFileSize = 64 * 1024;

// Only spaces and tabs count as blanks; a trailing CR is removed from the line before any
// trimming.
constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // The length runs from the first non-blank to the last one, inclusive: for "  ab " first is 2
    // and last is 3, giving "ab".
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

struct LoginKeys {
    std::optional<QString> userName;
    std::optional<QString> password;

    // An absent key keeps its default, but a key given with an empty value still replaces it.
    LoginSettings overDefaults() const {
        LoginSettings login;
        login.userName = userName.value_or(login.userName);
        login.password = password.value_or(login.password);
        return login;
    }
};

LoginKeys parseLoginText(std::string_view text) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    LoginKeys keys;
    bool inLogin = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still handled, and the text then becomes empty, ending
        // the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        const std::string_view head = trimmed(line);
        if (head.empty() || head.front() == ';' || head.front() == '#')
            continue;
        if (head.front() == '[' && head.back() == ']') {
            inLogin = equalsIgnoringAsciiCase(trimmed(head.substr(1, head.size() - 2)), "Login");
            continue;
        }
        const std::size_t equals = line.find('=');
        // A name=value line before any section header, or in another section, is skipped because
        // inLogin starts false.
        if (!inLogin || equals == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(line.substr(0, equals));
        const std::string_view value = line.substr(equals + 1);
        std::optional<QString>* key = equalsIgnoringAsciiCase(name, "UserName")   ? &keys.userName
                                      : equalsIgnoringAsciiCase(name, "Password") ? &keys.password
                                                                                  : nullptr;
        // UTF-8, or else Windows-1250, the product's own encoding: a file written on its home
        // system keeps its letters.
        if (key != nullptr && !key->has_value())
            *key = QString::fromStdString(textToUtf8(value));
    }
    return keys;
}

// The keys of one file; a missing file has none, and so, after a line on stderr, has a file that
// cannot be used. The password is never part of such a line: it is inside the file.
LoginKeys readLoginFile(const std::string& path) {
    const RegularFileText file = readRegularFile(path, kMaxLoginFileSize);
    const std::string quoted = "\"" + path + "\"";
    switch (file.status) {
    case RegularFileText::Status::Read:
        return parseLoginText(file.text);
    case RegularFileText::Status::OpenFailed:
        // A missing file, or a path that runs through a non-directory, counts as simply absent and
        // writes nothing.
        if (file.error != ENOENT && file.error != ENOTDIR)
            writeDiagnostic("cannot open the login file " + quoted + ": " +
                            std::generic_category().message(file.error) + "; it is ignored");
        break;
    case RegularFileText::Status::ReadFailed:
        writeDiagnostic("cannot read the login file " + quoted + ": " +
                        std::generic_category().message(file.error) + "; it is ignored");
        break;
    case RegularFileText::Status::NotRegular:
        writeDiagnostic("the login file " + quoted + " is " + file.kind +
                        ", not a regular file; it is ignored");
        break;
    case RegularFileText::Status::TooLarge:
        writeDiagnostic("the login file " + quoted + " is larger than " + std::to_string(kMaxLoginFileSize) +
                        " bytes; it is ignored");
        break;
    }
    // Each failing status ends up here, so its keys stay unset and a later file can still supply
    // them.
    return {};
}

} // namespace

LoginSettings LoginSettings::load() {
    LoginKeys found;
    for (const std::string& path : settingsFilePlaces("molkupd.ini")) {
        const LoginKeys keys = readLoginFile(path);
        // A key that is already found is never replaced, so the earlier place in the list that
        // sets it wins, even with an empty value.
        if (!found.userName)
            found.userName = keys.userName;
        if (!found.password)
            found.password = keys.password;
    }
    return found.overDefaults();
}

LoginSettings LoginSettings::loadFrom(const QString& iniPath) {
    // Only this one file is read; no other place is consulted.
    return readLoginFile(iniPath.toStdString()).overDefaults();
}

} // namespace molk
