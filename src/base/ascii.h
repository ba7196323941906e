#pragma once
// Names in the tool's settings files compare ignoring the letter case of ASCII letters only,
// whatever the locale: other bytes may be half of a UTF-8 or a Windows-1250 letter.

#include <algorithm>
#include <string>
#include <string_view>

namespace molk {

constexpr char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// The text with its ASCII letters in lower case: two texts are equal ignoring ASCII case exactly
// when these are equal.
inline std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
    return lowered;
}

} // namespace molk
