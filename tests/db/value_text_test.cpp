// The texts that fields give for numbers, dates and times, without a database. The day
// numbers were counted with Python's datetime (proleptic Gregorian, as the engine counts).

#include "db/value_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace molk::db {
namespace {

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

TEST(ValueText, ExactNumbersShowEveryDecimalOfTheirScale) {
    const struct {
        long long value;
        int scale;
        const char* text;
    } cases[] = {
        // INTEGER, BIGINT: scale 0.
        {0, 0, "0"},
        {42, 0, "42"},
        {-42, 0, "-42"},
        {kInt64Max, 0, "9223372036854775807"},
        {kInt64Min, 0, "-9223372036854775808"},
        // NUMERIC(p,2)
        {1250, -2, "12.50"},
        {-1250, -2, "-12.50"},
        {100, -2, "1.00"},
        {1, -2, "0.01"},
        {5, -2, "0.05"},
        {-5, -2, "-0.05"},
        {-99, -2, "-0.99"},
        {-100, -2, "-1.00"},
        {0, -2, "0.00"},
        // NUMERIC(p,4)
        {0, -4, "0.0000"},
        {1, -4, "0.0001"},
        {-1, -4, "-0.0001"},
        {-500, -4, "-0.0500"},
        {12345, -4, "1.2345"},
        {-123456, -4, "-12.3456"},
        {-32768, -4, "-3.2768"}, // SMALLINT's least value
        {kInt32Min, -9, "-2.147483648"},
        {kInt64Max, -4, "922337203685477.5807"},
        {kInt64Min, -4, "-922337203685477.5808"},
        // NUMERIC(18,18): every digit behind the point.
        {kInt64Max, -18, "9.223372036854775807"},
        {kInt64Min, -18, "-9.223372036854775808"},
        {kInt64Min, -19, "-0.9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatScaled(c.value, c.scale), c.text) << c.value << " scale " << c.scale;
}

TEST(ValueText, ApproximateNumbersShowUpToFifteenSignificantDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.01, "0.01"}, // a dialect-1 NUMERIC(15,2) arrives as a double
        {-0.05, "-0.05"},
        {12.5, "12.5"},
        {0.1 + 0.2, "0.3"},
        {123456789012345.67, "123456789012346"},
        {1e15, "1e+15"},
        {1e-5, "1e-05"},
        {-1234.5678, "-1234.5678"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDouble(c.value), c.text) << c.value;
}

TEST(ValueText, DatesCountDaysFromEighteenFiftyEightNovemberSeventeenth) {
    const struct {
        long day;
        const char* text;
    } cases[] = {
        {0, "1858-11-17"},
        {-1, "1858-11-16"},
        {40586, "1969-12-31"},
        {40587, "1970-01-01"},
        {55931, "2012-01-05"},
        // 1900 is no leap year, 2000 is, 2100 is not, 1600 is.
        {15078, "1900-02-28"},
        {15079, "1900-03-01"},
        {51602, "2000-02-28"},
        {51603, "2000-02-29"},
        {51604, "2000-03-01"},
        {60369, "2024-02-29"},
        {88127, "2100-02-28"},
        {88128, "2100-03-01"},
        {-94494, "1600-02-29"},
        // The Gregorian calendar runs on before its introduction, as the engine's does.
        {-100851, "1582-10-04"},
        {-100840, "1582-10-15"},
        // The engine's first and last dates.
        {-678575, "0001-01-01"},
        {2973483, "9999-12-31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDate(c.day), c.text) << c.day;
}

TEST(ValueText, TimesDropTheirFractionOfASecond) {
    const struct {
        unsigned long fractions; // 1/10000 s since midnight
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {1, "00:00:00"},
        {9999, "00:00:00"},
        {10000, "00:00:01"},
        {(12 * 3600 + 34 * 60 + 56) * 10000UL + 7891, "12:34:56"},
        {(23 * 3600 + 59 * 60 + 59) * 10000UL, "23:59:59"},
        {863999999, "23:59:59"}, // the last moment of a day
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTime(c.fractions), c.text) << c.fractions;
}

TEST(ValueText, TimestampsShowTheirTimeUnlessItIsMidnight) {
    const struct {
        long day;
        unsigned long fractions;
        const char* text;
    } cases[] = {
        {55931, 0, "2012-01-05"},
        {55931, 1, "2012-01-05 00:00:00"},
        {55931, (8 * 3600 + 5 * 60 + 9) * 10000UL + 5000, "2012-01-05 08:05:09"},
        {0, 863999999, "1858-11-17 23:59:59"},
        {-1, 10000, "1858-11-16 00:00:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTimestamp(c.day, c.fractions), c.text) << c.day << " " << c.fractions;
}

} // namespace
} // namespace molk::db
