#pragma once
// Internal to the database layer (and its tests): the texts that fields give for numbers,
// dates and times.

#include <string>

namespace molk::db {

// A date held as days since 1858-11-17 (the engine's day zero), as YYYY-MM-DD.
std::string formatDate(long mjd);
// A time of day held in 1/10000 s since midnight, as HH:MM:SS; the fraction is dropped.
std::string formatTime(unsigned long fractions);
// A timestamp as its date, followed by its time unless that is exactly midnight.
std::string formatTimestamp(long mjd, unsigned long fractions);
// An exact number held unscaled with its scale (value * 10^scale): a negative scale gives
// that many decimals, zeros included.
std::string formatScaled(long long value, int scale);
// An approximate number with up to 15 significant digits.
std::string formatDouble(double value);

} // namespace molk::db
