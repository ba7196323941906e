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
        const size_t rc = iconv(static_cast<iconv_t>(cd.get()), &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one byte of input (for UTF-8, one whole sequence would be
            // nicer, but one byte keeps the loop simple and always makes progress).
            out.append(replacement);
            if (errno == EILSEQ || errno == EINVAL) {
                ++src;
                --srcLeft;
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

std::string ansiToUtf8(std::string_view ansi) {
    if (isAscii(ansi))
        return std::string(ansi);
    return convert("UTF-8", "WINDOWS-1250", ansi, "\xEF\xBF\xBD");
}

std::string utf8ToAnsi(std::string_view utf8) {
    if (isAscii(utf8))
        return std::string(utf8);
    return convert("WINDOWS-1250", "UTF-8", utf8, "?");
}

} // namespace molk
