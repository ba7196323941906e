// The Windows-1250 conversion both ways: every Polish letter, the bytes that have no
// character, and characters that have no byte; and a name read as UTF-8 where it is that.

#include "base/text_codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace molk {
namespace {

struct Letter {
    const char* utf8;
    char ansi;
};

const Letter kPolishLetters[] = {
    {"ą", '\xB9'}, {"ć", '\xE6'}, {"ę", '\xEA'}, {"ł", '\xB3'}, {"ń", '\xF1'}, {"ó", '\xF3'},
    {"ś", '\x9C'}, {"ź", '\x9F'}, {"ż", '\xBF'}, {"Ą", '\xA5'}, {"Ć", '\xC6'}, {"Ę", '\xCA'},
    {"Ł", '\xA3'}, {"Ń", '\xD1'}, {"Ó", '\xD3'}, {"Ś", '\x8C'}, {"Ź", '\x8F'}, {"Ż", '\xAF'},
};

// The five bytes that Windows-1250 leaves without a character.
const unsigned char kUnmapped[] = {0x81, 0x83, 0x88, 0x90, 0x98};

TEST(TextCodec, EveryPolishLetterConvertsBothWays) {
    std::string allUtf8;
    std::string allAnsi;
    for (const Letter& l : kPolishLetters) {
        SCOPED_TRACE(l.utf8);
        EXPECT_EQ(utf8ToAnsi(l.utf8), std::string(1, l.ansi));
        EXPECT_EQ(ansiToUtf8(std::string(1, l.ansi)), l.utf8);
        // In a word, and next to ASCII.
        EXPECT_EQ(utf8ToAnsi(std::string("x") + l.utf8 + "y"), std::string("x") + l.ansi + "y");
        allUtf8 += l.utf8;
        allAnsi += l.ansi;
    }
    EXPECT_EQ(utf8ToAnsi(allUtf8), allAnsi);
    EXPECT_EQ(ansiToUtf8(allAnsi), allUtf8);
}

TEST(TextCodec, AsciiPassesUnchanged) {
    const std::string ascii = "SELECT 1 FROM RDB$DATABASE\r\n\t~";
    EXPECT_EQ(ansiToUtf8(ascii), ascii);
    EXPECT_EQ(utf8ToAnsi(ascii), ascii);
    EXPECT_EQ(ansiToUtf8(""), "");
    EXPECT_EQ(utf8ToAnsi(""), "");
}

TEST(TextCodec, EveryOtherHighByteIsADistinctCharacterThatComesBack) {
    std::set<std::string> seen;
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (std::set<int>(std::begin(kUnmapped), std::end(kUnmapped)).count(b) != 0)
            continue;
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = ansiToUtf8(byte);
        EXPECT_NE(utf8, "\xEF\xBF\xBD") << "byte " << b;
        EXPECT_TRUE(seen.insert(utf8).second) << "byte " << b << " shares its character";
        EXPECT_EQ(utf8ToAnsi(utf8), byte) << "byte " << b;
    }
    EXPECT_EQ(ansiToUtf8("\x80"), "€");
}

TEST(TextCodec, AByteWithoutACharacterBecomesTheReplacementCharacter) {
    for (const unsigned char b : kUnmapped) {
        SCOPED_TRACE(static_cast<int>(b));
        const char byte = static_cast<char>(b);
        // The text around it survives; one replacement per byte.
        EXPECT_EQ(ansiToUtf8(std::string("z") + byte + "\xB3y"), "z\uFFFDły");
        EXPECT_EQ(ansiToUtf8(std::string(2, byte)), "\uFFFD\uFFFD");
    }
}

struct NoByteCase {
    const char* utf8;
    const char* ansi;
};

TEST(TextCodec, ACharacterWithoutAByteBecomesOneQuestionMark) {
    for (const NoByteCase& c : {
             NoByteCase{"aжb", "a?b"},        // two bytes
             NoByteCase{"ą中ę", "\xB9?\xEA"}, // three bytes
             NoByteCase{"x😀y", "x?y"},        // four bytes
             NoByteCase{"жж", "??"},          // one mark each
             NoByteCase{"a\x80\x80"
                        "b",
                        "a?b"},           // stray continuation bytes: one mark for the run
             NoByteCase{"ab\xC4", "ab?"}, // a sequence cut off at the end
         }) {
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    }
}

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
