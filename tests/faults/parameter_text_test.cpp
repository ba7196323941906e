// Certificate texts that look like SQL: stored as they are, "#" aside, and never part of a
// statement. The server itself says which statements it got, as each row is written.

#include "fault_support.h"

#include <algorithm>

namespace molk::test {
namespace {

std::string quoted(const std::string& text) {
    std::string sql = "'";
    for (char c : text)
        sql += c == '\'' ? std::string("''") : std::string(1, c);
    return sql + "'";
}

class HostileTexts : public WindowTest {};

TEST_F(HostileTexts, AreStoredLiterallyAndOnlyTheIdEntersAStatement) {
    const struct {
        int id;
        std::string text;
        std::string stored;
    } rows[] = {
        {101, "a'#'b", "a'\r\n'b"},
        {102, "\"#\"", "\"\r\n\""},
        {103, ":param#:id", ":param\r\n:id"},
        {104, "?#?", "?\r\n?"},
        {105, "x;#DROP TABLE DNewOchrOs;--", "x;\r\nDROP TABLE DNewOchrOs;--"},
        {106, "#' OR '1'='1", "\r\n' OR '1'='1"},
        {107, "/*#*/ COMMIT", "/*\r\n*/ COMMIT"},
        {108, "SELECT#FROM#WHERE Id = 1", "SELECT\r\nFROM\r\nWHERE Id = 1"},
        {109, "', ParamOchr = '", "', ParamOchr = '"},
    };
    std::string sql = "DELETE FROM DNewOchrOs;\n";
    for (const auto& row : rows)
        sql += "INSERT INTO DNewOchrOs VALUES (" + std::to_string(row.id) + ", 'c', " + quoted(row.text) +
               ");\n";
    // Each UPDATE of a row records the statements under way on its attachment; an
    // autonomous transaction sees a fresh snapshot of the monitoring tables every time.
    sql += "CREATE TABLE SEEN (SQL_TEXT VARCHAR(2000));\n"
           "SET TERM ^;\n"
           "CREATE TRIGGER SEE_STATEMENTS FOR DNewOchrOs BEFORE UPDATE AS\n"
           "DECLARE t VARCHAR(2000);\n"
           "BEGIN\n"
           "  FOR EXECUTE STATEMENT 'SELECT CAST(MON$SQL_TEXT AS VARCHAR(2000)) FROM MON$STATEMENTS "
           "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION AND MON$STATE <> 0 AND MON$SQL_TEXT NOT CONTAINING "
           "''MON$'''\n"
           "    WITH AUTONOMOUS TRANSACTION INTO :t\n"
           "  DO INSERT INTO SEEN VALUES (:t);\n"
           "END^\n"
           "SET TERM ;^\n";
    const std::filesystem::path db = freshSampleDb("hostile-texts");
    runIsql(db, sql);

    makeWindowFor(db.string());
    pressStart();
    ASSERT_EQ(texts(), std::vector<QString>{kSuccessText}) << describe(boxes);

    std::vector<std::string> stored;
    for (const auto& row : rows)
        stored.push_back(row.stored);
    EXPECT_EQ(column(db.string(), "SELECT ParamOchr FROM DNewOchrOs ORDER BY Id"), stored);
    // Per written row: its UPDATE, with nothing of the text in it, and the open SELECT.
    std::vector<std::string> statements;
    for (const auto& row : rows) {
        if (row.text.find('#') == std::string::npos)
            continue;
        statements.push_back(" UPDATE DNewOchrOs SET ParamOchr = ? WHERE Id = " + std::to_string(row.id));
        statements.push_back("SELECT Id, NrCertyf, ParamOchr FROM DNewOchrOs");
    }
    std::vector<std::string> seen = column(db.string(), "SELECT SQL_TEXT FROM SEEN");
    std::sort(statements.begin(), statements.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, statements);
}

} // namespace
} // namespace molk::test
