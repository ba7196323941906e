/*
 * Turns any text into one prefixed line on standard error, so a multi-line server message stays a
 * single line in a log.
 */
#include "base/diagnostics.h"

#include <cstdio>

namespace molk {

std::string diagnosticLine(std::string_view text) {
    const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    // Breaks at either end are trimmed first, so the line never starts or ends with "; ":
    // "a\r\n\nb\n" becomes "molkupd: a; b".
    while (!text.empty() && isBreak(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && isBreak(text.front()))
        text.remove_prefix(1);
    std::string line = "molkupd: ";
    line.reserve(line.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isBreak(text[i])) {
            while (i + 1 < text.size() && isBreak(text[i + 1]))
                ++i;
            line += "; ";
        } else if (c < 0x20 || c == 0x7F) {
            line += ' ';
        } else {
            line += text[i];
        }
    }
    return line;
}

void writeDiagnostic(std::string_view text) {
    const std::string line = diagnosticLine(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    // The flush keeps the line from waiting in the stream's buffer if the program ends or crashes
    // soon after.
    std::fflush(stderr);
}

} // namespace molk
