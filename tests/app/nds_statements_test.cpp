#include "app/nds_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace {

using molk::NdsStatements;

// Statement by its 1-based number.
std::string_view statement(int n) {
    return NdsStatements[static_cast<std::size_t>(n - 1)];
}

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Table the statement writes to: the word after "INSERT INTO " or "UPDATE ".
std::string targetTable(std::string_view s) {
    const std::string u = upper(s);
    std::size_t start = 0;
    if (u.starts_with("INSERT INTO "))
        start = 12;
    else if (u.starts_with("UPDATE "))
        start = 7;
    else
        return {};
    return u.substr(start, u.find(' ', start) - start);
}

// The lengths and the checksum below are a fingerprint of the table as shipped, not an
// independent proof of it: they were computed from src/app/nds_statements.cpp itself by
// tests/app/nds_fingerprint.py (which decodes each entry's string literals to bytes and
// prints the 96 lengths and this FNV-1a hash), and both agreed with the values here. They
// catch an accidental edit of the table; that its statements are the right ones is shown on
// the sample database by NdsStep.AppliesAllStatementsInOneCommit (tests/app/steps_test.cpp).
// After a deliberate change to the table, run the script and update both.

TEST(NdsStatements, EveryStatementHasItsExactLength) {
    // A lost or doubled blank anywhere changes one of these.
    constexpr std::array<std::size_t, 96> lengths = {
        59, 104, 58,  106, 59,  59,  140, 149, 120, 121, 42,  42, 101, 58,  115, 68,  59, 111, 109, 108,
        53, 59,  64,  58,  103, 58,  109, 59,  112, 59,  113, 58, 112, 85,  78,  91,  75, 97,  73,  49,
        50, 109, 39,  86,  72,  105, 59,  114, 79,  44,  65,  83, 38,  41,  90,  49,  67, 78,  113, 39,
        53, 58,  106, 81,  97,  78,  53,  55,  53,  62,  56,  82, 52,  106, 96,  52,  83, 72,  66,  64,
        79, 64,  105, 39,  117, 86,  93,  71,  105, 39,  94,  50, 79,  71,  85,  104,
    };
    ASSERT_EQ(NdsStatements.size(), lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(NdsStatements[i].size(), lengths[i]) << "statement " << i + 1;
}

TEST(NdsStatements, WholeTableMatchesReferenceChecksum) {
    // FNV-1a (64 bit) over all statements joined with '\n'; catches any changed byte,
    // including a wrong code page letter or swapped order that the lengths miss.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto feed = [&hash](unsigned char c) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    };
    for (std::size_t i = 0; i < NdsStatements.size(); ++i) {
        if (i > 0)
            feed('\n');
        for (char c : NdsStatements[i])
            feed(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(hash, 0x35fb6c10413380fcull);
}

TEST(NdsStatements, CompositionByKindAndTargetTable) {
    std::map<std::string, int> inserts;
    std::map<std::string, int> updates;
    for (std::string_view s : NdsStatements) {
        const std::string u = upper(s);
        if (u.starts_with("INSERT INTO "))
            ++inserts[targetTable(s)];
        else if (u.starts_with("UPDATE "))
            ++updates[targetTable(s)];
        else
            ADD_FAILURE() << "neither INSERT nor UPDATE: " << s;
    }
    const std::map<std::string, int> expectedInserts = {
        {"DNDSCHEM", 21}, {"DCZYNN", 10}, {"DSYNCHEM", 38}, {"DKRTCHEM", 3}, {"DMETPOM", 2}, {"DMETCZYN", 5},
    };
    const std::map<std::string, int> expectedUpdates = {
        {"DNDSCHEM", 13},
        {"DCZYNN", 3},
        {"DSYNCHEM", 1},
    };
    EXPECT_EQ(inserts, expectedInserts);
    EXPECT_EQ(updates, expectedUpdates);
}

TEST(NdsStatements, TextsAreSingleParameterlessStatements) {
    // The executor hands each text over as is: a ':' or '?' would become a parameter,
    // and a ';' or line break would make the server see more than one statement.
    for (std::size_t i = 0; i < NdsStatements.size(); ++i) {
        for (char c : std::string_view(":?;\r\n"))
            EXPECT_EQ(NdsStatements[i].find(c), std::string_view::npos)
                << "statement " << i + 1 << " holds char " << int(c);
        EXPECT_EQ(NdsStatements[i].find('\0'), std::string_view::npos) << "statement " << i + 1;
    }
}

TEST(NdsStatements, NonAsciiBytesAreTheWindows1250PolishLetters) {
    // 1-based statement number -> its non-ASCII bytes, in order.
    const std::map<int, std::string> expected = {
        {7, "\xB9\xB3"}, {8, "\xB9"}, {13, "\xB9"}, {16, "\xB3"}, {85, "\xF3"},
    };
    std::map<int, std::string> found;
    for (std::size_t i = 0; i < NdsStatements.size(); ++i)
        for (char c : NdsStatements[i])
            if (static_cast<unsigned char>(c) >= 0x80)
                found[static_cast<int>(i) + 1] += c;
    EXPECT_EQ(found, expected);

    // The letters sit where they belong, not merged with a neighbouring hex digit.
    EXPECT_NE(statement(7).find("zwi\xB9"
                                "zki"),
              std::string_view::npos);
    EXPECT_NE(statement(7).find("py\xB3"
                                "y i dymy"),
              std::string_view::npos);
    EXPECT_NE(statement(16).find("mg\xB3"
                                 "y\""),
              std::string_view::npos);
    EXPECT_NE(statement(85).find("izomer\xF3"
                                 "w\""),
              std::string_view::npos);
}

TEST(NdsStatements, BlanksInsideQuotedValuesArePreserved) {
    EXPECT_NE(statement(19).find("\"Kwas siarkowy (VI) -  frakcja torakalna\""), std::string_view::npos);
    EXPECT_NE(statement(93).find("\"2,2,3,3- tetrametylosukcynonitryl\""), std::string_view::npos);
}

} // namespace
