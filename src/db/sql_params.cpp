#include "db/sql_params.h"

#include <algorithm>
#include <cctype>

namespace molk {

namespace db {

// The size check comes first, so only texts of equal length reach the per-character toupper
// comparison, which folds single bytes only.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace db

using db::sameName;

ParsedSql parseSqlParams(std::string_view sql) {
    ParsedSql out;
    out.text.reserve(sql.size());
    const auto isNameChar = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above count as name characters, so a UTF-8 encoded name is kept whole.
        return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
    };
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A quoted text or name; a doubled quote stays inside it.
            std::size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    // A doubled quote, as in 'it''s', is skipped as a pair and the scan goes on;
                    // an unclosed quote runs to the end of the text.
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            if (j > sql.size())
                j = sql.size();
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // The comment ends before its newline; the newline is copied by the last branch on the
            // next pass.
            const std::size_t end = sql.find('\n', i);
            const std::size_t j = end == std::string_view::npos ? sql.size() : end;
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            // An unterminated block comment takes the rest of the text, markers included.
            const std::size_t end = sql.find("*/", i + 2);
            const std::size_t j = end == std::string_view::npos ? sql.size() : end + 2;
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < sql.size() && isNameChar(sql[j]))
                ++j;
            const std::string name(sql.substr(i + 1, j - i - 1));
            const auto found = std::find_if(out.names.begin(), out.names.end(),
                                            [&](const std::string& n) { return sameName(n, name); });
            // Example: `:a, :B, :A` gives names {"a", "B"} and markerNames {0, 1, 0}, since A
            // matches a.
            if (found == out.names.end()) {
                out.markerNames.push_back(static_cast<int>(out.names.size()));
                out.names.push_back(name);
            } else {
                out.markerNames.push_back(static_cast<int>(found - out.names.begin()));
            }
            out.text += '?';
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

} // namespace molk
