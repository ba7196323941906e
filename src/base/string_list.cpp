/*
 * Keeps an ordered list of text lines, some of them name=value pairs. Indexed access checks its
 * bounds and raises EStringListError when they are broken. Name lookups share IndexOfName, which
 * finds the first matching line.
 */
#include "base/string_list.h"

#include "base/exception.h"

#include <algorithm>
#include <cctype>

namespace molk {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

void TStringList::checkIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::operator[](int index) const {
    checkIndex(index);
    return lines_[static_cast<std::size_t>(index)];
}

void TStringList::Delete(int index) {
    checkIndex(index);
    lines_.erase(lines_.begin() + index);
}

// A line matches when the part before its first '=' equals name, ignoring ASCII case; a line
// without '=' never matches.
int TStringList::IndexOfName(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line = lines_[i];
        const auto eq = line.find('=');
        if (eq != std::string_view::npos && equalsIgnoringCase(line.substr(0, eq), name))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const {
    const int i = IndexOfName(name);
    if (i < 0)
        return {};
    const std::string& line = lines_[static_cast<std::size_t>(i)];
    // The value is everything after the first '=': "Key=a=b" yields "a=b".
    return line.substr(line.find('=') + 1);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
    const int i = IndexOfName(name);
    // An empty value erases only the first matching line; any later line with the same name stays.
    if (value.empty()) {
        if (i >= 0)
            lines_.erase(lines_.begin() + i);
        return;
    }
    // The new line takes the caller's spelling of the name: SetValue("user", "y") turns "USER=x"
    // into "user=y".
    std::string line = std::string(name) + "=" + std::string(value);
    if (i >= 0)
        lines_[static_cast<std::size_t>(i)] = std::move(line);
    else
        lines_.push_back(std::move(line));
}

} // namespace molk
