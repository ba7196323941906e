#pragma once

#include <string>
#include <string_view>

namespace molk {

// The product's texts are Windows-1250; the tool shows UTF-8. Bytes that have no
// character in Windows-1250 become U+FFFD, so a message is never lost to its encoding.
std::string ansiToUtf8(std::string_view ansi);

// Text of unknown encoding, such as a name in a configuration file: kept when it is valid
// UTF-8, else read as Windows-1250.
std::string textToUtf8(std::string_view text);
bool isUtf8(std::string_view text) noexcept;

// The other way, for texts typed in UTF-8 that go to the database; characters without a
// Windows-1250 byte become '?'.
std::string utf8ToAnsi(std::string_view utf8);

} // namespace molk
