#include "base/text_codec.h"

#include <gtest/gtest.h>

namespace molk {
namespace {

struct NameCase {
    const char* bytes;
    const char* shown; // UTF-8
};

// Valid UTF-8 stays as it is; anything else is read as Windows-1250.
const NameCase kNames[] = {
    {"MOLK", "MOLK"},
    {"", ""},
    {"Baza g\xC5\x82\xC3\xB3wna", "Baza główna"},     // UTF-8
    {"Baza g\xB3\xF3wna", "Baza główna"},             // Windows-1250
    {"\xA5\xCA\xA3\xD1\xD3\x8C\x8F\xAF", "ĄĘŁŃÓŚŹŻ"}, // Windows-1250 capitals
    {"\xC5", "Ĺ"},                                    // a cut UTF-8 sequence
    {"\xC0\x80", "Ŕ€"},                               // overlong NUL
    {"\xE0\x80\xAF", "ŕ€Ż"},                          // overlong '/'
    {"\xED\xA0\x80", "í\xC2\xA0€"},                   // a surrogate (0xA0: no-break space)
    {"\xF4\x90\x80\x80", "ô\xEF\xBF\xBD€€"},          // above U+10FFFF (0x90: none, U+FFFD)
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // four bytes, valid
    {"\xE2\x82\xAC 100", "€ 100"},                    // three bytes, valid
};

TEST(TextToUtf8, KeepsUtf8AndReadsEverythingElseAsWindows1250) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(textToUtf8(c.bytes), c.shown);
        EXPECT_EQ(isUtf8(c.bytes), std::string_view(c.bytes) == c.shown);
    }
}

} // namespace
} // namespace molk
