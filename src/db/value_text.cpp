/*
 * Turns the engine's raw encodings of dates, times and exact numbers into display text. Dates go
 * through civilFromModifiedJulian, which converts a day count to year, month and day; times are
 * split from ten-thousandths of a second; scaled integers get their decimal point by string
 * insertion, not floating-point division, so no digit is lost.
 */
#include "db/value_text.h"

#include <cstdio>

namespace molk::db {

namespace {

// Days from 1858-11-17 (the engine's day zero) to a civil date.
void civilFromModifiedJulian(long mjd, int& year, unsigned& month, unsigned& day) {
    // Shift to days since 1970-01-01 and use the usual civil-from-days algorithm.
    const long z = mjd - 40587 + 719468;
    // Flooring toward minus infinity keeps negative day counts in a whole 400-year era of 146097
    // days.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February of the next year.
    // Example: mjd 40587 gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, hence
    // 1970-01-01.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (month <= 2));
}

} // namespace

std::string formatDate(long mjd) {
    int y;
    unsigned m, d;
    civilFromModifiedJulian(mjd, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
    return buf;
}

std::string formatTime(unsigned long fractions) {
    // Example: 450000000 is 45000 s, giving 12:30:00.
    const unsigned long seconds = fractions / 10000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lu:%02lu:%02lu", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return buf;
}

std::string formatScaled(long long value, int scale) {
    if (scale >= 0) {
        std::string s = std::to_string(value);
        // Zero stays "0" for any scale; value 12 with scale 2 gives "1200".
        if (value != 0)
            s.append(static_cast<std::size_t>(scale), '0');
        return s;
    }
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also handles the most negative value, whose plain negation
    // would overflow.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    const std::size_t places = static_cast<std::size_t>(-scale);
    // Example: -5 with scale -3 pads "5" to "0005", then the dot goes three from the end:
    // "-0.005".
    if (digits.size() <= places)
        digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, 1, '.');
    return negative ? "-" + digits : digits;
}

std::string formatDouble(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

std::string formatTimestamp(long mjd, unsigned long fractions) {
    std::string s = formatDate(mjd);
    if (fractions != 0)
        s += " " + formatTime(fractions);
    return s;
}

} // namespace molk::db
