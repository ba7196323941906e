/*
 * Turns the current row's value of one result column into text or a 32-bit integer. Each accessor
 * first asks IsNull, which reads the owning query's cursor state and the column's null indicator.
 * It then picks a conversion from the column's type with the nullable bit masked off: integer
 * kinds go through exactNumber and the column's scale, floating kinds through approximateNumber,
 * and the rest through a type switch. Blob columns are read on demand through the query's database
 * and transaction.
 */
#include "db/ib.h"

#include "db/blob.h"
#include "db/fb_api.h"
#include "db/sqlda.h"
#include "db/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace molk {

using db::formatDate;
using db::formatDouble;
using db::formatScaled;
using db::formatTime;
using db::readBlob;

// No open cursor, a cursor past its last row, or no result buffers all read as NULL, so the
// accessors below never read buffers that hold no row.
bool TField::IsNull() const {
    if (!query_->cursorOpen_ || query_->eof_ || !query_->result_)
        return true;
    const XSQLVAR& var = query_->result_->sqlda->sqlvar[index_];
    return (var.sqltype & 1) != 0 && *var.sqlind < 0;
}

namespace {

// memcpy copies out of the char buffer without assuming the value's alignment.
template <typename T> T load(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Exact numbers (SMALLINT, INTEGER, BIGINT and their scaled forms), unscaled.
std::optional<long long> exactNumber(const XSQLVAR& var) {
    switch (var.sqltype & ~1) {
    case SQL_SHORT:
        return load<ISC_SHORT>(var.sqldata);
    case SQL_LONG:
        return load<ISC_LONG>(var.sqldata);
    case SQL_INT64:
        return load<ISC_INT64>(var.sqldata);
    default:
        return std::nullopt;
    }
}

// Approximate numbers; dialect 1 also describes NUMERIC(15,s) as a double that already
// holds the value, so it is never rescaled.
std::optional<double> approximateNumber(const XSQLVAR& var) {
    switch (var.sqltype & ~1) {
    case SQL_FLOAT:
        return load<float>(var.sqldata);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return load<double>(var.sqldata);
    default:
        return std::nullopt;
    }
}

} // namespace

std::string TField::AsString() const {
    if (IsNull())
        return {};
    const XSQLVAR& var = query_->result_->sqlda->sqlvar[index_];
    const char* data = var.sqldata;
    if (const auto exact = exactNumber(var))
        return formatScaled(*exact, var.sqlscale);
    if (const auto approximate = approximateNumber(var))
        return formatDouble(*approximate);
    switch (var.sqltype & ~1) {
    case SQL_TEXT:
        return std::string(data, static_cast<std::size_t>(var.sqllen));
    case SQL_VARYING: {
        // The two-byte length prefix is capped at the declared length, so the copy never reaches
        // past the column's buffer.
        const auto length = std::min<ISC_USHORT>(load<ISC_USHORT>(data), static_cast<ISC_USHORT>(var.sqllen));
        return std::string(data + sizeof(ISC_USHORT), length);
    }
    // The day and time parts are formatted together by db::formatTimestamp.
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(data);
        return db::formatTimestamp(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE:
        return formatDate(load<ISC_DATE>(data));
    case SQL_TYPE_TIME:
        return formatTime(load<ISC_TIME>(data));
    case SQL_BOOLEAN:
        return *data != 0 ? "True" : "False";
    case SQL_BLOB:
        return readBlob(*query_->Database(), *query_->Transaction(), load<ISC_QUAD>(data));
    default:
        throw EIBClientError("Unsupported data type in field \"" + name_ + "\"");
    }
}

std::int32_t TField::AsInteger() const {
    if (IsNull())
        return 0;
    const XSQLVAR& var = query_->result_->sqlda->sqlvar[index_];
    auto fit = [this](long double v) -> std::int32_t {
        v = std::round(v);
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            throw EIBClientError("Value of field \"" + name_ + "\" does not fit an integer");
        return static_cast<std::int32_t>(v);
    };
    // The stored integer is unscaled: 12345 with scale -2 becomes 123.45, which rounds to 123.
    if (const auto exact = exactNumber(var))
        return fit(static_cast<long double>(*exact) * std::pow(10.0L, var.sqlscale));
    if (const auto approximate = approximateNumber(var))
        return fit(*approximate);
    // Other types go through their text. For a CHAR(5) holding "42   " the spaces are trimmed and
    // 42 is parsed, while "True" or an empty text raises.
    const std::string text = AsString();
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first < last && *first == ' ')
        ++first;
    while (last > first && last[-1] == ' ')
        --last;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last)
        throw EIBClientError("'" + text + "' is not a valid integer value");
    return value;
}

} // namespace molk
