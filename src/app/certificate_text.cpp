/*
 * Turns '#' separators into CR LF, counting them first so that a text without any is left
 * untouched.
 */
#include "app/certificate_text.h"

#include <algorithm>

namespace molk {

bool replaceSeparatorsWithLineBreaks(std::string& text) {
    const auto separators = static_cast<std::size_t>(std::count(text.begin(), text.end(), '#'));
    if (separators == 0)
        return false;
    std::string rewritten;
    // Each '#' adds one byte: "a#b", 3 bytes, becomes 4.
    rewritten.reserve(text.size() + separators);
    for (const char c : text) {
        if (c == '#')
            rewritten += "\r\n";
        else
            rewritten += c;
    }
    text = std::move(rewritten);
    return true;
}

} // namespace molk
