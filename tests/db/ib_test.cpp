// The database components against real Firebird databases: embedded files made fresh for
// each test, and the loopback server where a second process or a password matters.

#include "db/client_library.h"
#include "db/ib.h"
#include "db/info_buffer.h"
#include "db/sql_params.h"
#include "harness/attachment.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace molk {
namespace {

namespace fs = std::filesystem;

// `other` is a second query on the same database and transaction, so `scalar` can read while
// `query` holds a statement, and the work of both is committed or rolled back together.
struct Connection : harness::Attachment {
    TIBQuery other;

    explicit Connection(const std::string& name, const std::string& password = "tupe")
        : harness::Attachment(name, password) {
        other.SetDatabase(&db);
        other.SetTransaction(&trans);
    }

    void exec(const std::string& sql) {
        query.SetSQL(sql);
        query.ExecSQL();
    }

    // Returns the first field of the first row as text, or "<no row>" for an empty result. The
    // query is closed so it can be reused, and the transaction stays open.
    std::string scalar(const std::string& sql) {
        other.SetSQL(sql);
        other.Open();
        std::string value = other.Eof() ? "<no row>" : other.Fields(0).AsString();
        other.Close();
        return value;
    }
};

class IbEmbedded : public ::testing::Test {
protected:
    // Every test gets a fresh file. Table T is created and committed through isql before any
    // `Connection` opens it.
    void SetUp() override {
        path_ = test::freshEmptyDb("ib");
        test::runIsql(
            path_, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(15,2),"
                   " SMALL NUMERIC(9,2), WHEN_ DATE);\n"
                   "COMMIT;\n");
    }
    fs::path path_;
};

TEST_F(IbEmbedded, DialectOneReadsDoubleQuotedTextsAsLiterals) {
    Connection c(path_);
    c.db.Open();
    // In dialect 1, double-quoted texts are string literals, which the server converts to each
    // column's type on insert.
    c.exec(R"(INSERT INTO T VALUES (1, "abc", "0.01", "12.5", "2012-01-05"))");
    c.query.SetSQL("SELECT id, name, amount, small, when_ FROM T");
    c.query.Open();
    ASSERT_FALSE(c.query.Eof());
    // Field names match regardless of letter case. A NUMERIC(9,2) value keeps its scale in text,
    // so "12.5" reads back as "12.50".
    EXPECT_EQ(c.query.FieldByName("Id").AsInteger(), 1);
    EXPECT_EQ(c.query.FieldByName("NAME").AsString(), "abc");
    EXPECT_EQ(c.query.FieldByName("amount").AsString(), "0.01");
    EXPECT_EQ(c.query.FieldByName("SMALL").AsString(), "12.50");
    EXPECT_EQ(c.query.FieldByName("WHEN_").AsString(), "2012-01-05");
    EXPECT_THROW(c.query.FieldByName("missing"), EIBClientError);
    c.query.Next();
    EXPECT_TRUE(c.query.Eof());
    // A decimal comma is no number in a statement text: the server's own error comes back.
    try {
        // A decimal comma fails in the server, which returns a conversion error with a nonzero SQL
        // code and a nonzero server error code.
        c.exec(R"(INSERT INTO T VALUES (2, "x", "0,01", 1, "2012-01-05"))");
        FAIL() << "conversion error expected";
    } catch (const EIBInterBaseError& e) {
        EXPECT_NE(e.Message().find("conversion error"), std::string::npos) << e.Message();
        EXPECT_NE(e.SQLCode(), 0);
        EXPECT_NE(e.IBErrorCode(), 0);
    }
}

// The field types reach their texts (the texts themselves are tabled in value_text_test.cpp).
TEST_F(IbEmbedded, EachTypeReadsAsItsText) {
    // Each case is tagged with a dialect, and the loop opens one connection per dialect and runs
    // only its own cases. Time texts drop fractional seconds: a midnight timestamp prints as the
    // date alone, while "2000-02-29 00:00:00.0001" keeps "00:00:00" because its time is not
    // exactly zero.
    const struct {
        int dialect;
        const char* value;
        const char* text;
    } cases[] = {
        {3, "CAST(-0.05 AS NUMERIC(4,2))", "-0.05"},
        {3, "CAST(-0.05 AS NUMERIC(9,4))", "-0.0500"},
        {3, "CAST('-21474.83648' AS NUMERIC(9,5))", "-21474.83648"},
        {3, "CAST(0 AS NUMERIC(9,2))", "0.00"},
        {3, "CAST(-0.05 AS DOUBLE PRECISION)", "-0.05"},
        {3, "CAST('1858-11-17' AS DATE)", "1858-11-17"},
        {3, "CAST('2024-02-29' AS DATE)", "2024-02-29"},
        {3, "CAST('1900-03-01 12:34:56.7891' AS TIMESTAMP)", "1900-03-01 12:34:56"},
        {3, "CAST('1969-12-31 00:00:00' AS TIMESTAMP)", "1969-12-31"},
        // Dialect 1 has no exact numbers over 9 digits, and its DATE holds a time. (A dialect-1
        // database, as every database of the tool is, has neither BIGINT nor TIME.)
        {1, "CAST(-0.05 AS NUMERIC(18,4))", "-0.05"},
        {1, "CAST('2000-02-29 00:00:00.0001' AS DATE)", "2000-02-29 00:00:00"},
        {1, "CAST('2000-02-29' AS DATE)", "2000-02-29"},
    };
    for (const int dialect : {1, 3}) {
        Connection c(path_);
        c.db.SetSQLDialect(dialect);
        c.db.Open();
        for (const auto& k : cases) {
            if (k.dialect != dialect)
                continue;
            EXPECT_EQ(c.scalar(std::string("SELECT ") + k.value + " FROM RDB$DATABASE"), k.text)
                << "dialect " << dialect << ": " << k.value;
        }
    }
}

TEST_F(IbEmbedded, Windows1250BytesRoundTripThroughTextAndParameter) {
    // Non-ASCII single-byte text must come back byte for byte, through both a literal and a
    // parameter.
    const std::string letters = "\xB9\xB3\xF3 \xA5\xA3\xD3 zwi\xB9zki";
    Connection c(path_);
    c.db.Open();
    c.exec("INSERT INTO T (ID, NAME) VALUES (1, \"" + letters + "\")");
    c.query.SetSQL("INSERT INTO T (ID, NAME) VALUES (2, :name)");
    // "NAME" binds to ":name" whatever its case, and the added CR LF and '#' must survive as well.
    c.query.ParamByName("NAME").SetAsString(letters + "\r\n#");
    c.query.ExecSQL();
    EXPECT_EQ(c.scalar("SELECT NAME FROM T WHERE ID = 1"), letters);
    EXPECT_EQ(c.scalar("SELECT NAME FROM T WHERE ID = 2"), letters + "\r\n#");
    // An unset parameter is NULL, and NULL reads as the empty text and zero.
    c.query.SetSQL("INSERT INTO T (ID, NAME, AMOUNT) VALUES (3, :name, :amount)");
    c.query.ExecSQL();
    c.query.SetSQL("SELECT NAME, AMOUNT FROM T WHERE ID = 3");
    c.query.Open();
    EXPECT_TRUE(c.query.Fields(0).IsNull());
    EXPECT_EQ(c.query.Fields(0).AsString(), "");
    EXPECT_EQ(c.query.Fields(1).AsInteger(), 0);
}

TEST_F(IbEmbedded, TextBlobsReadAndWriteAsText) {
    // The product may hold long texts as blobs; they read and write like any text.
    test::runIsql(path_,
                  "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, MEMO BLOB SUB_TYPE TEXT);\nCOMMIT;\n");
    // Holds more than 20000 bytes, including a non-ASCII byte and CR LF, so both length and
    // content are checked through the blob.
    const std::string text = std::string(20000, 'x') + "#\xB9\r\n" + std::string(100, 'y');
    Connection c(path_);
    c.db.Open();
    c.query.SetSQL("INSERT INTO B VALUES (1, :memo)");
    c.query.ParamByName("memo").SetAsString(text);
    c.query.ExecSQL();
    EXPECT_EQ(c.scalar("SELECT MEMO FROM B WHERE ID = 1"), text);
}

// The transaction starts with the first `Open`, and closing a query or executing a statement
// leaves it running. `Rollback` ends it and discards the insert, so the next `scalar` starts a new
// transaction and counts 0.
TEST_F(IbEmbedded, QueriesShareTheTransactionTheyStartOnDemand) {
    Connection c(path_);
    c.db.Open();
    EXPECT_FALSE(c.trans.InTransaction());
    c.other.SetSQL("SELECT COUNT(*) FROM T");
    c.other.Open();
    EXPECT_TRUE(c.trans.InTransaction());
    c.other.Close();
    EXPECT_TRUE(c.trans.InTransaction()) << "closing a query must not end the transaction";
    c.exec("INSERT INTO T (ID) VALUES (7)");
    EXPECT_TRUE(c.trans.InTransaction()) << "executing must not end the transaction";
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM T"), "1");
    c.trans.Rollback();
    EXPECT_FALSE(c.trans.InTransaction());
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM T"), "0");
    // Rolling back with nothing active is an error, not a no-op.
    c.trans.Commit();
    EXPECT_THROW(c.trans.Rollback(), EIBClientError);
    EXPECT_THROW(c.trans.Commit(), EIBClientError);
}

TEST_F(IbEmbedded, CommitEndsTheTransactionAndClosesItsCursors) {
    Connection c(path_);
    c.db.Open();
    c.exec("INSERT INTO T (ID) VALUES (1)");
    c.exec("INSERT INTO T (ID) VALUES (2)");
    c.other.SetSQL("SELECT ID FROM T ORDER BY ID");
    c.other.Open();
    EXPECT_EQ(c.other.Fields(0).AsInteger(), 1);
    // `Commit` closes the open cursor of `other`, and after reopening, both inserts are found.
    c.trans.Commit();
    EXPECT_FALSE(c.other.Active());
    EXPECT_FALSE(c.trans.InTransaction());
    c.db.Close();
    c.db.Open();
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM T"), "2");
}

TEST_F(IbEmbedded, RefusedCommitLeavesTheTransactionActiveAndRollbackDiscardsTheWork) {
    // The trigger refuses a commit only when this transaction has set its context value to '1', so
    // the commits isql makes are not affected.
    test::runIsql(path_,
                  "SET TERM ^;\n"
                  "CREATE EXCEPTION REFUSED 'commit refused for the test'^\n"
                  "CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN\n"
                  "  IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'REFUSE') = '1') THEN EXCEPTION REFUSED;\n"
                  "END^\n"
                  "SET TERM ;^\nCOMMIT;\n");
    Connection c(path_);
    c.db.Open();
    c.exec("INSERT INTO T (ID) VALUES (1)");
    c.exec("EXECUTE BLOCK AS BEGIN RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSE', '1'); END");
    try {
        c.trans.Commit();
        FAIL() << "the commit should have been refused";
    } catch (const EIBInterBaseError& e) {
        EXPECT_NE(e.Message().find("commit refused for the test"), std::string::npos) << e.Message();
        // The whole status text, one line per entry.
        EXPECT_NE(e.Message().find('\n'), std::string::npos) << e.Message();
    }
    // After a refused commit the transaction is still active, and `Rollback` discards the insert.
    EXPECT_TRUE(c.trans.InTransaction());
    c.trans.Rollback();
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM T"), "0");
}

// `Close` commits pending work, and a second `Close` does nothing. Leaving the scope commits
// insert 2, which a new connection then sees.
TEST_F(IbEmbedded, ClosingTheConnectionCommitsAndReopens) {
    {
        Connection c(path_);
        c.db.Open();
        c.exec("INSERT INTO T (ID) VALUES (1)");
        c.db.Close();
        EXPECT_FALSE(c.db.Connected());
        EXPECT_FALSE(c.trans.InTransaction());
        c.db.Close(); // closing a closed connection does nothing
        c.db.Open();
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM T"), "1");
        c.exec("INSERT INTO T (ID) VALUES (2)");
    } // destroying the components commits too
    Connection c(path_);
    c.db.Open();
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM T"), "2");
}

TEST_F(IbEmbedded, OpenFailuresRaiseAndLeaveTheConnectionClosed) {
    // An empty name, a missing file and a file that is not a database each raise some `EIBError`
    // and leave the connection closed.
    for (const std::string& name : {std::string(), path_.string() + ".missing", std::string("/etc/passwd")}) {
        Connection c(name);
        EXPECT_THROW(c.db.Open(), EIBError) << name;
        EXPECT_FALSE(c.db.Connected()) << name;
    }
    Connection c(path_);
    c.db.Params().SetValue("no_such_thing", "1");
    // An unknown connection parameter raises a client error rather than a server one.
    EXPECT_THROW(c.db.Open(), EIBClientError);
    EXPECT_FALSE(c.db.Connected());
}

// `UserNames` has one entry per attachment, not per user: a second connection of the same user
// raises the count to 2, and destroying it lowers the count again. Asking after `Close` raises.
TEST_F(IbEmbedded, UserNamesHasOneEntryPerAttachment) {
    Connection first(path_);
    first.db.Open();
    TIBDatabaseInfo info;
    info.SetDatabase(&first.db);
    ASSERT_EQ(info.UserNames().Count(), 1);
    EXPECT_EQ(info.UserNames()[0], "VEMT");
    {
        Connection second(path_);
        second.db.Open();
        EXPECT_EQ(info.UserNames().Count(), 2);
    }
    EXPECT_EQ(info.UserNames().Count(), 1);
    first.db.Close();
    EXPECT_THROW(info.UserNames(), EIBClientError);
}

TEST(IbServer, SecondProcessCountsAndWrongPasswordIsRefused) {
    MOLK_REQUIRE_SERVER();
    const fs::path path = test::freshEmptyDb("ibserver");
    const std::string name = test::serverPath(*test::testServer(), path);
    {
        Connection wrong(name, "not-the-password");
        // A wrong password is refused by the server itself, as `EIBInterBaseError`.
        EXPECT_THROW(wrong.db.Open(), EIBInterBaseError);
        EXPECT_FALSE(wrong.db.Connected());
    }
    Connection c(name);
    c.db.Open();
    TIBDatabaseInfo info;
    info.SetDatabase(&c.db);
    EXPECT_EQ(info.UserNames().Count(), 1);
    // A second process holds an attachment while we ask.
    const std::string command =
        "sh -c 'printf \"SELECT 1 FROM RDB$DATABASE;\\nSHELL sleep 3;\\n\" | isql-fb -q -user VEMT"
        " -password tupe \"" +
        name + "\" >/dev/null 2>&1 &'";
    // The trailing '&' runs isql in the background, so a zero result only proves the shell
    // started. Its sleep keeps the second attachment alive while the loop polls.
    ASSERT_EQ(std::system(command.c_str()), 0);
    int seen = 1;
    // Polls at most 40 times at 50 ms each, about 2 s, and stops as soon as 2 entries are seen.
    for (int i = 0; i < 40 && seen < 2; ++i) {
        seen = info.UserNames().Count();
        if (seen < 2)
            ::usleep(50 * 1000);
    }
    EXPECT_EQ(seen, 2);
}

TEST(IbClientLibrary, MissingLibraryAndMissingEntryPointAreReported) {
    try {
        // A library that is absent raises a client error with this exact text.
        loadClientLibrary("libfbclient-missing.so.2");
        FAIL() << "a missing library must raise";
    } catch (const EIBClientError& e) {
        EXPECT_EQ(e.Message(),
                  "InterBase library libfbclient-missing.so.2 not found in the path. Please install "
                  "InterBase to use this functionality");
    }
    try {
        // A library that lacks the entry points raises `EOSError` instead, with code 2 and a
        // message naming an isc_ function.
        loadClientLibrary(MOLK_STUB_CLIENT_LIBRARY);
        FAIL() << "a library without the entry points must raise";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message().rfind("System Error.  Code: 2.\r\n", 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find("isc_"), std::string::npos) << e.Message();
    }
    // Neither failure left its library behind: the next connection loads the real one and
    // works through it.
    Connection c(test::freshEmptyDb("after-failed-loads").string());
    c.db.Open();
    EXPECT_TRUE(c.db.Connected());
    EXPECT_EQ(c.scalar("SELECT 40 + 2 FROM RDB$DATABASE"), "42");
}

TEST(IbSqlParams, MarkersOutsideQuotesAndCommentsOnly) {
    struct Case {
        const char* sql;
        const char* text;
        std::vector<std::string> names;
        std::vector<int> markers;
    };
    const Case cases[] = {
        {" UPDATE D SET P = :param WHERE Id = 5", " UPDATE D SET P = ? WHERE Id = 5", {"param"}, {0}},
        {"SELECT ':a', \":b\" FROM T WHERE X = :c", "SELECT ':a', \":b\" FROM T WHERE X = ?", {"c"}, {0}},
        {"SELECT 'it''s :x' FROM T", "SELECT 'it''s :x' FROM T", {}, {}},
        {"SELECT 1 -- :x\nFROM T WHERE A = :a /* :y */ AND B = :A",
         "SELECT 1 -- :x\nFROM T WHERE A = ? /* :y */ AND B = ?",
         {"a"},
         {0, 0}},
        {"SELECT :p1, :p2, :p1 FROM T", "SELECT ?, ?, ? FROM T", {"p1", "p2"}, {0, 1, 0}},
        {"SELECT 'unterminated :x", "SELECT 'unterminated :x", {}, {}},
        {"A = : B", "A = : B", {}, {}},
    };
    for (const Case& c : cases) {
        // Each :name outside quotes and comments becomes '?'. `names` lists distinct names in
        // first-seen order, and `markerNames` gives each marker's index into it. Names match
        // regardless of case, so ":a" and ":A" both map to index 0 and keep the first spelling. An
        // unterminated quote swallows the rest of the text, and a colon followed by a blank is not
        // a marker.
        const ParsedSql parsed = parseSqlParams(c.sql);
        EXPECT_EQ(parsed.text, c.text) << c.sql;
        EXPECT_EQ(parsed.names, c.names) << c.sql;
        EXPECT_EQ(parsed.markerNames, c.markers) << c.sql;
    }
}

TEST(IbUserNames, DecodingIsBoundsChecked) {
    using namespace std::string_literals;
    // The second buffer yields one name and sets `truncated`. Each malformed buffer in the loop
    // raises a client error.
    bool truncated = false;
    EXPECT_EQ(decodeUserNames("\x35\x05\x00\x04VEMT\x35\x04\x00\x03SYS\x01"s, &truncated),
              (std::vector<std::string>{"VEMT", "SYS"}));
    EXPECT_FALSE(truncated);
    EXPECT_TRUE(decodeUserNames("\x35\x05\x00\x04VEMT\x02"s, &truncated).size() == 1 && truncated);
    for (const std::string& bad :
         {"\x35\x05\x00\x04VE"s, "\x35\x09\x00\x04VEMT"s, "\x35\x02\x00\x09V"s, "\x35\x00"s}) {
        EXPECT_THROW(decodeUserNames(bad), EIBClientError);
    }
}

// Unlike `decodeUserNames`, this decoder never raises: a buffer that is cut short, has no digits
// or holds another item gives 0.
TEST(IbAttachmentId, DecodingIsBoundsChecked) {
    using namespace std::string_literals;
    const struct {
        std::string buffer;
        long id;
    } cases[] = {
        {"\x16\x04\x00\x2A\x01\x00\x00\x01"s, 298},
        {"\x16\x01\x00\x07\x01"s, 7},
        {"\x16\x04\x00\x2A\x01"s, 0}, // cut short
        {"\x16\x00\x00\x01"s, 0},     // no digits
        {"\x35\x01\x00\x07\x01"s, 0}, // another item
        {"\x16"s, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeAttachmentId(c.buffer), c.id) << testing::PrintToString(c.buffer);
}

} // namespace
} // namespace molk
