/*
 * Converts text between Windows-1250 and UTF-8 with iconv, and checks whether bytes form valid
 * UTF-8. Pure ASCII skips conversion in both directions. A byte sequence that cannot be converted
 * becomes a replacement text rather than ending the conversion.
 */
#include "base/text_codec.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace molk {

namespace {

struct IconvCloser {
    void operator()(void* cd) const noexcept { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts, replacing each byte sequence the source cannot decode with `replacement`.
std::string convert(const char* to, const char* from, std::string_view in, std::string_view replacement) {
    std::unique_ptr<void, IconvCloser> cd(iconv_open(to, from));
    // iconv_open signals failure with (iconv_t)-1; the handle is released so the deleter never
    // closes it, and the input comes back unconverted.
    if (cd.get() == reinterpret_cast<void*>(-1)) {
        cd.release();
        return std::string(in);
    }
    std::string out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[512];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        // iconv advances src, srcLeft and dst past what it consumed and produced, even when it
        // stops on an error.
        const size_t rc = iconv(static_cast<iconv_t>(cd.get()), &src, &srcLeft, &dst, &dstLeft);
        // Output made before an error is kept, so the text before a bad byte is not lost.
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc == static_cast<size_t>(-1)) {
            // E2BIG only means the 512-byte buffer is full; the next pass starts again with an
            // empty one.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one byte of input (for UTF-8, one whole sequence would be
            // nicer, but one byte keeps the loop simple and always makes progress).
            out.append(replacement);
            if (errno == EILSEQ || errno == EINVAL) {
                ++src;
                --srcLeft;
                // For UTF-8 input the continuation bytes after the skipped lead are skipped too: a
                // 3-byte character with no Windows-1250 byte yields a single '?', not three.
                if (std::string_view(from) == "UTF-8")
                    while (srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                        ++src;
                        --srcLeft;
                    }
            }
        }
    }
    return out;
}

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// ASCII bytes mean the same in both encodings, so no converter is opened.
std::string ansiToUtf8(std::string_view ansi) {
    if (isAscii(ansi))
        return std::string(ansi);
    return convert("UTF-8", "WINDOWS-1250", ansi, "\xEF\xBF\xBD");
}

// Checks well-formed UTF-8 byte by byte: "\xC3\xA9" has lead C3 (length 2) and second byte A9
// within 80..BF, so it passes; leads C0, C1 and F5 and above are always rejected.
bool isUtf8(std::string_view text) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        // The length is checked before any trailing byte is read, so a sequence cut off at the end
        // is invalid rather than read past.
        if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
            return false;
        // Bytes after the second need only the 10xxxxxx form, because the restricted ranges apply
        // to the second byte alone.
        for (std::size_t k = 2; k < length; ++k)
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Windows-1250 text that happens to be valid UTF-8 is kept as it is.
std::string textToUtf8(std::string_view text) {
    if (isUtf8(text))
        return std::string(text);
    return ansiToUtf8(text);
}

std::string utf8ToAnsi(std::string_view utf8) {
    if (isAscii(utf8))
        return std::string(utf8);
    return convert("WINDOWS-1250", "UTF-8", utf8, "?");
}

} // namespace molk
