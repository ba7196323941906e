#pragma once

#include <string>

namespace molk {

// Each '#' of a certificate parameter text becomes the line break CR LF; nothing else in
// the text changes. Returns whether the text held a '#'.
bool replaceSeparatorsWithLineBreaks(std::string& text);

} // namespace molk
