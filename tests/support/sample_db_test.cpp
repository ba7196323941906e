// Guards the sample database that the update tests start from: a database at version
// "molk83" that the update has not touched yet, holding every row the update refers to.

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using molk::test::kNull;
using molk::test::queryColumn;
using Rows = std::vector<std::string>;

// Every test in this fixture runs only SELECTs, so all of them share the one copy made in
// SetUpTestSuite; a test that changed that copy would affect the tests after it.
class SampleDb : public ::testing::Test {
protected:
    // The read-only checks share one copy.
    static void SetUpTestSuite() { db_ = molk::test::freshSampleDb("sample"); }

    // `from` carries a table plus any WHERE clause. One result row comes back as its text;
    // anything else becomes "rows: N", which never equals a number. For example, an empty result
    // gives "rows: 0", and the failure message shows it.
    static std::string count(const std::string& from) {
        const Rows rows = queryColumn(db_, "SELECT COUNT(*) FROM " + from);
        return rows.size() == 1 ? rows.front() : "rows: " + std::to_string(rows.size());
    }

    // Set once per suite, before the first test runs.
    static inline std::filesystem::path db_;
};

// runIsql throws when a statement fails, so the NO_THROW check confirms that both columns exist.
// The window check expects no rows strictly between 1808 and 8000, while row 1808 itself is
// present.
TEST_F(SampleDb, CarriesTheVersionTagAndNoUpdate) {
    EXPECT_EQ(queryColumn(db_, "SELECT Wersja FROM ADOSTEP"), Rows{"molk83"});
    EXPECT_NO_THROW(molk::test::runIsql(db_, "SELECT Wersja, Blokada FROM ADOSTEP;"));
    EXPECT_EQ(count("DNDSCHEM WHERE Id > 1808 and Id < 8000 "), "0");
    EXPECT_EQ(count("DNDSCHEM WHERE Id = 1808"), "1") << "the row on the window's lower border";
}

// Each expected count equals the number of Ids in the IN list, so the three cases together need
// eleven, thirteen and one matching rows.
TEST_F(SampleDb, HoldsEveryRowTheUpdateChanges) {
    struct Case {
        std::string from;
        std::string expected;
    };
    const Case cases[] = {
        {"DCZYNN WHERE Id IN (149, 199, 200, 230, 299, 300, 318, 328, 545, 903, 1133)", "11"},
        {"DNDSCHEM WHERE Id IN (100, 131, 200, 219, 450, 611, 637, 1485, 1522, 1523, 1558, 1675, 1720)",
         "13"},
        {"DSYNCHEM WHERE Id = 1174 AND IDCZCHEM = 1133", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count(c.from), c.expected) << c.from;
}

// Every key range the update inserts must still be empty, so that its inserts do not hit existing
// keys.
TEST_F(SampleDb, HasNoneOfTheKeysTheUpdateInserts) {
    const std::string from[] = {
        "DCZYNN WHERE Id BETWEEN 1959 AND 1968", "DSYNCHEM WHERE Id BETWEEN 1359 AND 1396",
        "DKRTCHEM WHERE Id BETWEEN 572 AND 574", "DMETPOM WHERE Id IN (468, 469)",
        "DMETCZYN WHERE IdMetody IN (468, 469)",
    };
    for (const auto& f : from)
        EXPECT_EQ(count(f), "0") << f;
}

// The number of rows in RDB$RELATION_FIELDS for a table is its number of columns; names are
// compared as the uppercase text the catalog stores.
TEST_F(SampleDb, TablesHaveTheColumnCountsTheInsertsFill) {
    const std::pair<std::string, std::string> cases[] = {
        {"DNDSCHEM", "13"}, {"DCZYNN", "7"},  {"DSYNCHEM", "3"},
        {"DKRTCHEM", "3"},  {"DMETPOM", "3"}, {"DMETCZYN", "2"},
    };
    for (const auto& [table, columns] : cases)
        EXPECT_EQ(count("RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '" + table + "'"), columns) << table;
}

// Both added columns must be absent. TFLOAT must exist as a domain, with no column using it as its
// source.
TEST_F(SampleDb, LacksTheAddedColumnsAndDefinesAnUnusedTfloat) {
    EXPECT_EQ(
        count("RDB$RELATION_FIELDS WHERE (RDB$RELATION_NAME = 'PMKLMZIM' AND RDB$FIELD_NAME = 'DOZWCZAS')"
              " OR (RDB$RELATION_NAME = 'PMIKRZP' AND RDB$FIELD_NAME = 'V10')"),
        "0");
    EXPECT_EQ(count("RDB$FIELDS WHERE RDB$FIELD_NAME = 'TFLOAT'"), "1");
    // Unused, so that a test can drop it.
    EXPECT_EQ(count("RDB$RELATION_FIELDS WHERE RDB$FIELD_SOURCE = 'TFLOAT'"), "0");
}

// The expected rows include NULL (kNull), an empty string, a lone '#', CR LF and non-ASCII bytes;
// queryColumn's markers keep each of them apart, so a byte that is lost or converted makes the
// test fail.
TEST_F(SampleDb, CertificateTextsReadBackByteForByte) {
    const Rows expected = {
        "EN 149#FFP2 NR D#Kat. III", // Id -3
        "EN 166 1 F",
        kNull,
        "",
        "#",
        "#EN 388#4121#",
        "EN 374-3##AKL",
        "EN 420\r\nKat. II#EN 388#4121",
        "P\xF3\xB3maska filtruj\xB9"
        "ca#EN 149#Kat. III",
        "R\xEAkawice chroni\xB9"
        "ce przed zimnem#EN 511#\xA3\xF3"
        "d\x9F",
    };
    EXPECT_EQ(queryColumn(db_, "SELECT ParamOchr FROM DNewOchrOs ORDER BY Id"), expected);
}

// Two copies requested with the same name still get different paths from the counter. A change to
// one copy must not show in the other. A failing statement must throw with isql's output, which
// names the missing table.
TEST(SampleDbCopies, AreIndependentAndFailuresReportIsqlOutput) {
    const auto first = molk::test::freshSampleDb("copy");
    const auto second = molk::test::freshSampleDb("copy");
    ASSERT_NE(first, second);
    molk::test::runIsql(first, "UPDATE ADOSTEP SET Wersja = 'changed';");
    EXPECT_EQ(queryColumn(first, "SELECT Wersja FROM ADOSTEP"), Rows{"changed"});
    EXPECT_EQ(queryColumn(second, "SELECT Wersja FROM ADOSTEP"), Rows{"molk83"});

    try {
        molk::test::runIsql(second, "SELECT * FROM NO_SUCH_TABLE;");
        ADD_FAILURE() << "a failing statement passed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("NO_SUCH_TABLE"), std::string::npos) << error.what();
    }
}

// The count of '#' is the text's length minus its length with every '#' removed; Id > 1000 picks
// out only the generated rows.
TEST(SampleDbCopies, FillCertificatesAddsRowsWithThreeSeparators) {
    const auto db = molk::test::freshSampleDb("filled");
    molk::test::fillCertificates(db, 50);
    EXPECT_EQ(queryColumn(db, "SELECT COUNT(*) FROM DNewOchrOs WHERE Id > 1000 AND CHAR_LENGTH(ParamOchr) - "
                              "CHAR_LENGTH(REPLACE(ParamOchr, '#', '')) = 3"),
              Rows{"50"});
}

// TRIM removes the CHAR padding that the monitoring and system tables keep. SYSTEM_FLAG = 0 counts
// only user tables.
TEST(EmptyDb, IsDialectOneWin1250OwnedByVemtWithoutTables) {
    const auto db = molk::test::freshEmptyDb("empty");
    EXPECT_EQ(queryColumn(db, "SELECT MON$SQL_DIALECT || '/' || TRIM(MON$OWNER) FROM MON$DATABASE"),
              Rows{"1/VEMT"});
    EXPECT_EQ(queryColumn(db, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"), Rows{"WIN1250"});
    EXPECT_EQ(queryColumn(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"), Rows{"0"});
}

// The test is skipped without a configured server. Reporting TCPv4 as the remote protocol shows
// that the query went through the server rather than being opened embedded.
TEST(SampleDbOverServer, ReadsTheSampleThroughTheLoopbackServer) {
    MOLK_REQUIRE_SERVER();
    const auto db = molk::test::freshSampleDb("remote");
    const auto target = molk::test::viaServer(*molk::test::testServer(), db);
    EXPECT_EQ(queryColumn(target, "SELECT Wersja FROM ADOSTEP"), Rows{"molk83"});
    EXPECT_EQ(queryColumn(target, "SELECT ParamOchr FROM DNewOchrOs WHERE Id = 8"),
              Rows{"P\xF3\xB3maska filtruj\xB9"
                   "ca#EN 149#Kat. III"});
    EXPECT_EQ(queryColumn(target, "SELECT TRIM(MON$REMOTE_PROTOCOL) FROM MON$ATTACHMENTS "
                                  "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
              Rows{"TCPv4"});
}

} // namespace
