// The update's three steps on real databases made from the sample script.

#include "app/certificate_text.h"
#include "bad_databases.h"
#include "window_fixture.h"

#include <QString>

namespace molk::test {
namespace {

using Strings = std::vector<std::string>;

// An isql script that creates an exception and a trigger on transaction commit, raising it when
// the condition in place of %s holds. SET TERM switches the terminator to '^', so the ';' inside
// the trigger body does not end the statement.
const char* const kRefuseCommitWhen = "SET TERM ^;\n"
                                      "CREATE EXCEPTION REFUSED 'commit refused for the test'^\n"
                                      "CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN\n"
                                      "  IF (%s) THEN EXCEPTION REFUSED;\n"
                                      "END^\n"
                                      "SET TERM ;^\n";

std::string refuseCommitWhen(const std::string& condition) {
    // Only the first "%s" is replaced, and the template holds just one.
    std::string sql = kRefuseCommitWhen;
    sql.replace(sql.find("%s"), 2, condition);
    return sql;
}

// Cuts the window's attachment from a second one, as an administrator would.
void cutAttachment(TfrmMain& window, const std::string& database) {
    // The window's own attachment id is read through its own query, before a second attachment
    // ends it.
    window.IBQry->SetSQL("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    window.IBQry->Open();
    const std::string id = window.IBQry->Fields(0).AsString();
    window.IBQry->Close();
    TIBDatabase admin;
    TIBTransaction trans;
    TIBQuery query;
    admin.Params().SetValue("user_name", "vemt");
    admin.Params().SetValue("password", "tupe");
    admin.SetSQLDialect(1);
    admin.SetDatabaseName(database);
    admin.Open();
    trans.SetDefaultDatabase(&admin);
    query.SetDatabase(&admin);
    query.SetTransaction(&trans);
    // Deleting the attachment's row from MON$ATTACHMENTS ends that attachment in Firebird.
    query.SetSQL("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
    query.ExecSQL();
    trans.Commit();
    admin.Close();
}

// --- the statement table ----------------------------------------------------------------------

class NdsStep : public WindowTest {};

TEST_F(NdsStep, AppliesAllStatementsInOneCommit) {
    const std::string db = freshSampleDb("nds").string();
    makeWindowFor(db);
    connectTo(db);
    // Runs the statement table on an open connection, without START.
    ASSERT_TRUE(window->ExecuteNdsStatements());
    EXPECT_TRUE(boxes.empty());
    // 96 is one step per statement in the table.
    EXPECT_EQ(window->ProgressBar->Position(), 96);
    // No open transaction is left after the step: its work was committed.
    EXPECT_FALSE(window->IBTrans->InTransaction());
    // The window's attachment is closed before column reads the file.
    window->IBDB->Close();

    Strings ids;
    // Ids 1809 to 1829 are the 21 rows the statement table inserts.
    for (int id = 1809; id <= 1829; ++id)
        ids.push_back(std::to_string(id));
    EXPECT_EQ(column(db, "SELECT Id FROM DNDSCHEM WHERE Id > 1808 and Id < 8000 ORDER BY Id"), ids);
    // These counts match the statement table's inserts per table: 10, 38, 3, 2 and 5.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DCZYNN WHERE Id BETWEEN 1959 AND 1968"), Strings{"10"});
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DSYNCHEM WHERE Id BETWEEN 1359 AND 1396"), Strings{"38"});
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DKRTCHEM WHERE Id BETWEEN 572 AND 574"), Strings{"3"});
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DMETPOM WHERE Id IN (468, 469)"), Strings{"2"});
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DMETCZYN WHERE IdMetody IN (468, 469)"), Strings{"5"});
    // The 13 updates of DNDSCHEM all touch rows that were already there (below 1809).
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE DATAOBOW = '2012-01-05' AND Id < 1809"),
              Strings{"13"});
    EXPECT_EQ(column(db, "SELECT Nazwa FROM DCZYNN WHERE Id = 1961"),
              Strings{"Kwas siarkowy (VI) -  frakcja torakalna"});
    EXPECT_EQ(column(db, "SELECT NAZWASYNONIM FROM DSYNCHEM WHERE Id = 1387"),
              Strings{"2,2,3,3- tetrametylosukcynonitryl"});
    EXPECT_EQ(column(db, "SELECT NAZWASYNONIM FROM DSYNCHEM WHERE Id = 1174"), Strings{"bromek winylu"});
    // This step stores '#' as written; replacing it belongs to the certificate step.
    EXPECT_EQ(column(db, "SELECT ZwrotyR FROM DNDSCHEM WHERE Id = 1823"), Strings{"R36/37/38#"});
    // Windows-1250 letters arrive as the bytes they are.
    EXPECT_EQ(column(db, "SELECT Nazwa FROM DCZYNN WHERE Id = 1959"),
              Strings{"Kadm i jego zwi\xB9zki nieorganiczne - w przeliczeniu na Cd - py\xB3y i dymy"});
    EXPECT_EQ(column(db, "SELECT Nazwa FROM DCZYNN WHERE Id = 300"), Strings{"Kwas siarkowy (VI) - mg\xB3y"});
    EXPECT_EQ(column(db, "SELECT Nazwa FROM DCZYNN WHERE Id = 1967"),
              Strings{"Eter pentabromodifenylowy - mieszanina izomer\xF3w"});
    // Quoted numbers are stored as the numbers they spell.
    EXPECT_EQ(column(db, "SELECT CAST(NDS * 1000 AS INTEGER) FROM DNDSCHEM WHERE Id = 1812"), Strings{"2"});
}

struct NdsFailure {
    const char* name;
    int failingStatement; // 1-based
    // An isql script run on the fresh copy before the step, so that the step fails at
    // failingStatement.
    const char* setup;
    // A piece of the server's message that the box has to contain.
    const char* serverText;
};

void PrintTo(const NdsFailure& c, std::ostream* os) {
    *os << c.name;
}

class NdsStepFailure : public WindowTest, public ::testing::WithParamInterface<NdsFailure> {};

TEST_P(NdsStepFailure, LeavesNothingAndReportsTheServersText) {
    const NdsFailure& c = GetParam();
    const std::string db = freshSampleDb(c.name).string();
    runIsql(std::filesystem::path(db), c.setup);
    // A digest of the statement table's target tables, to show nothing of the step remains.
    const auto before = digest(db, statementTables());
    makeWindowFor(db);
    connectTo(db);
    EXPECT_FALSE(window->ExecuteNdsStatements());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.indexOf(QString::fromUtf8(c.serverText)), -1) << boxes[0].text.toStdString();
    // A Message box, not an Error box.
    EXPECT_EQ(boxes[0].kind, BoxKind::Message);
    // The bar counts only the statements that finished. For example, a failure at statement 45
    // leaves it at 44.
    EXPECT_EQ(window->ProgressBar->Position(), c.failingStatement - 1);
    EXPECT_FALSE(window->IBTrans->InTransaction());
    window->IBDB->Close();
    EXPECT_EQ(digest(db, statementTables()), before);
}

// "first" blocks the update of DNDSCHEM row 100. "middle" occupies DSYNCHEM key 1364 and "last"
// DNDSCHEM key 1829, and the cases expect statements 1, 45 and 96 to fail.
INSTANTIATE_TEST_SUITE_P(
    AtStartMiddleEndAndCommit, NdsStepFailure,
    ::testing::Values(NdsFailure{"first", 1,
                                 "CREATE EXCEPTION BLOCKED 'update blocked for the test';\n"
                                 "SET TERM ^;\nCREATE TRIGGER BLOCK_100 FOR DNDSCHEM BEFORE UPDATE AS BEGIN\n"
                                 "  IF (NEW.Id = 100) THEN EXCEPTION BLOCKED;\nEND^\nSET TERM ;^\n",
                                 "update blocked for the test"},
                      NdsFailure{"middle", 45, "INSERT INTO DSYNCHEM VALUES (1364, 903, 'taken');\n",
                                 "PRIMARY or UNIQUE KEY"},
                      NdsFailure{"last", 96, "INSERT INTO DNDSCHEM (Id, IdCzynnik) VALUES (1829, 199);\n",
                                 "PRIMARY or UNIQUE KEY"}),
    [](const auto& info) { return std::string(info.param.name); });

class NdsCommitRefused : public WindowTest {};

TEST_F(NdsCommitRefused, BarIsFullAndNothingRemains) {
    const std::string db = freshSampleDb("nds-commit").string();
    // DCZYNN row 1968 exists only after the step's inserts, so every statement runs and the commit
    // fails.
    runIsql(std::filesystem::path(db), refuseCommitWhen("EXISTS (SELECT 1 FROM DCZYNN WHERE Id = 1968)"));
    const auto before = digest(db, statementTables());
    makeWindowFor(db);
    connectTo(db);
    EXPECT_FALSE(window->ExecuteNdsStatements());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.indexOf(QStringLiteral("commit refused for the test")), -1);
    // The bar reaches 96 before the commit is refused.
    EXPECT_EQ(window->ProgressBar->Position(), 96);
    EXPECT_FALSE(window->IBTrans->InTransaction());
    window->IBDB->Close();
    EXPECT_EQ(digest(db, statementTables()), before);
}

TEST_F(NdsStep, FailingRollbackLeavesTheStepWithoutAMessage) {
    // Through the server: reopening a file embedded after its attachment was cut is not safe.
    MOLK_REQUIRE_SERVER();
    // The database is opened through the server.
    const std::string db = serverPath(*testServer(), freshSampleDb("nds-cut"));
    makeWindowFor(db);
    connectTo(db);
    cutAttachment(*window, db);
    // The lost attachment makes the step throw EIBError instead of showing a box.
    EXPECT_THROW(window->ExecuteNdsStatements(), EIBError);
    EXPECT_TRUE(boxes.empty());
    // The lost connection is let go quietly, so that the next run can connect again.
    EXPECT_FALSE(window->IBTrans->InTransaction());
    window->IBDB->Close();
    EXPECT_FALSE(window->IBDB->Connected());
    // A new connection has to work, and the step then succeeds.
    connectTo(db);
    EXPECT_TRUE(window->ExecuteNdsStatements());
}

// --- the column additions ---------------------------------------------------------------------

struct AlterCase {
    const char* name;
    const char* setup;
    // What AlterStructures is expected to return.
    bool succeeds;
    // Whether DOZWCZAS and V10 exist after the step.
    bool dozwCzasAfter;
    bool v10After;
    const char* serverText;
};

void PrintTo(const AlterCase& c, std::ostream* os) {
    *os << c.name;
}

class AlterStep : public WindowTest, public ::testing::WithParamInterface<AlterCase> {};

TEST_P(AlterStep, AddsBothColumnsOrNeither) {
    const AlterCase& c = GetParam();
    const std::string db = freshSampleDb(c.name).string();
    // The fresh case runs no setup script.
    if (*c.setup != '\0')
        runIsql(std::filesystem::path(db), c.setup);
    makeWindowFor(db);
    connectTo(db);
    // The bar is set to 96 first, to show that this step leaves it unchanged.
    window->ProgressBar->SetPosition(96);
    EXPECT_EQ(window->AlterStructures(), c.succeeds);
    EXPECT_EQ(window->ProgressBar->Position(), 96);
    EXPECT_FALSE(window->IBTrans->InTransaction());
    if (c.succeeds) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.indexOf(QString::fromUtf8(c.serverText)), -1) << boxes[0].text.toStdString();
    }
    window->IBDB->Close();
    EXPECT_EQ(hasColumn(db, "PMKLMZIM", "DOZWCZAS"), c.dozwCzasAfter);
    EXPECT_EQ(hasColumn(db, "PMIKRZP", "V10"), c.v10After);
}

// In "v10-exists" the first column could be added, yet DOZWCZAS is expected to be absent
// afterwards. In "commit-refused" both columns are added, then the commit trigger refuses because
// DOZWCZAS is present, and neither remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlterStep,
    ::testing::Values(
        AlterCase{"fresh", "", true, true, true, ""},
        // With the domain gone too, a message about TFLOAT would show the second statement ran.
        AlterCase{"dozwczas-exists", "ALTER TABLE PMKLMZIM ADD DozwCzas VARCHAR(16);\nDROP DOMAIN tFLOAT;\n",
                  false, true, false, "DOZWCZAS"},
        AlterCase{"v10-exists", "ALTER TABLE PMikrZP ADD v10 DOUBLE PRECISION;\n", false, false, true, "V10"},
        AlterCase{"commit-refused",
                  "SET TERM ^;\nCREATE EXCEPTION REFUSED 'commit refused for the test'^\n"
                  "CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN\n"
                  "  IF (EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'DOZWCZAS')) THEN "
                  "EXCEPTION REFUSED;\nEND^\nSET TERM ;^\n",
                  false, false, false, "commit refused for the test"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(WindowTest, AlterStructuresTwiceFailsTheSecondTimeAndKeepsTheColumns) {
    const std::string db = freshSampleDb("alter-twice").string();
    makeWindowFor(db);
    connectTo(db);
    EXPECT_TRUE(window->AlterStructures());
    // The second call fails because the columns already exist, and it shows one box.
    EXPECT_FALSE(window->AlterStructures());
    EXPECT_EQ(boxes.size(), 1u);
    window->IBDB->Close();
    EXPECT_TRUE(hasColumn(db, "PMKLMZIM", "DOZWCZAS"));
    EXPECT_TRUE(hasColumn(db, "PMIKRZP", "V10"));
}

// --- the certificate parameter rewrite --------------------------------------------------------

TEST(CertificateText, EachSeparatorBecomesCrLfAndNothingElseChanges) {
    // Only '#' becomes "\r\n". An existing "\r\n", a lone '\n' and non-ASCII bytes pass through
    // unchanged.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"EN 166", "EN 166"},
        {"#", "\r\n"},
        {"#a", "\r\na"},
        {"a#", "a\r\n"},
        {"a##b", "a\r\n\r\nb"},
        {"p1#p2#p3", "p1\r\np2\r\np3"},
        {"x\r\ny#z\n", "x\r\ny\r\nz\n"},
        {"\xB9#\xB3\xF3", "\xB9\r\n\xB3\xF3"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        // The return value is true exactly when the input held a '#'.
        EXPECT_EQ(replaceSeparatorsWithLineBreaks(text), c.in.find('#') != std::string::npos) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

class CertificateStep : public WindowTest {
protected:
    // Replaces the sample's rows with `rows` and counts every UPDATE of the table.
    std::string databaseWith(const std::string& name, const std::string& rows) {
        const std::string db = freshSampleDb(name).string();
        // The sample's rows are replaced with the given ones. An AFTER UPDATE trigger then adds 1
        // to UPDATES.N for each updated row, so the test can count the rows the step wrote.
        runIsql(std::filesystem::path(db),
                "DELETE FROM DNewOchrOs;\n" + rows +
                    "CREATE TABLE UPDATES (N INTEGER);\nINSERT INTO UPDATES VALUES (0);\n"
                    "SET TERM ^;\nCREATE TRIGGER COUNT_UPDATES FOR DNewOchrOs AFTER UPDATE AS "
                    "BEGIN UPDATE UPDATES SET N = N + 1; END^\nSET TERM ;^\n");
        return db;
    }
};

TEST_F(CertificateStep, RewritesEveryRowWithASeparatorOnce) {
    // Rows 4, 5, 6, 7, -5, 8 and 9 hold a '#'. Rows 1, 2 and 3 (plain text, NULL and empty) must
    // not be written at all.
    const std::string db = databaseWith(
        "cert", "INSERT INTO DNewOchrOs VALUES (1, 'a', 'EN 166');\n"
                "INSERT INTO DNewOchrOs VALUES (2, 'b', NULL);\n"
                "INSERT INTO DNewOchrOs VALUES (3, 'c', '');\n"
                "INSERT INTO DNewOchrOs VALUES (4, 'd', '#');\n"
                "INSERT INTO DNewOchrOs VALUES (5, 'e', '#EN 388#');\n"
                "INSERT INTO DNewOchrOs VALUES (6, 'f', 'A##B');\n"
                "INSERT INTO DNewOchrOs VALUES (7, 'g', 'x' || x'0D0A' || 'y#z');\n"
                "INSERT INTO DNewOchrOs VALUES (-5, 'h', 'p1#p2#p3');\n"
                "INSERT INTO DNewOchrOs VALUES (8, 'i', x'B9' || '#' || x'B3F3');\n"
                "INSERT INTO DNewOchrOs VALUES (9, 'j', 'it''s \"q\" :param ? ; DROP TABLE X; --#/*');\n");
    makeWindowFor(db);
    connectTo(db);
    EXPECT_TRUE(window->FixCertificateParams());
    EXPECT_TRUE(boxes.empty());
    // 7 is the number of rows with a separator.
    EXPECT_EQ(window->ProgressBar->Position(), 7);
    EXPECT_FALSE(window->IBTrans->InTransaction());
    window->IBDB->Close();
    // Ordered by Id, so row -5 comes first. Row 9's quotes, ':', '?', ';' and "DROP TABLE" come
    // back as plain text.
    EXPECT_EQ(column(db, "SELECT ParamOchr FROM DNewOchrOs ORDER BY Id"),
              (Strings{"p1\r\np2\r\np3", "EN 166", kNull, "", "\r\n", "\r\nEN 388\r\n", "A\r\n\r\nB",
                       "x\r\ny\r\nz", "\xB9\r\n\xB3\xF3", "it's \"q\" :param ? ; DROP TABLE X; --\r\n/*"}));
    EXPECT_EQ(column(db, "SELECT N FROM UPDATES"), Strings{"7"});
    // No table X exists, so row 9's text was never executed.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'X'"), Strings{"0"});

    // A second pass finds nothing left to rewrite.
    connectTo(db);
    // The second pass writes no row, so N stays at 7.
    EXPECT_TRUE(window->FixCertificateParams());
    window->IBDB->Close();
    EXPECT_EQ(column(db, "SELECT N FROM UPDATES"), Strings{"7"});
}

TEST_F(CertificateStep, EmptyTableCommitsAndLeavesTheBar) {
    const std::string db = databaseWith("cert-empty", "");
    makeWindowFor(db);
    connectTo(db);
    window->ProgressBar->SetPosition(96);
    // An empty table still returns true and leaves the bar at 96.
    EXPECT_TRUE(window->FixCertificateParams());
    EXPECT_EQ(window->ProgressBar->Position(), 96);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CertificateStep, TextThatNoLongerFitsRollsBackEveryRow) {
    // With its '#', row 2 holds 500 characters. The rewrite makes 501, which the test expects the
    // server to refuse as a truncation.
    const std::string full(499, 'x');
    const std::string db = databaseWith("cert-long", "INSERT INTO DNewOchrOs VALUES (1, 'a', 'A#B');\n"
                                                     "INSERT INTO DNewOchrOs VALUES (2, 'b', '#" +
                                                         full +
                                                         "');\n"
                                                         "INSERT INTO DNewOchrOs VALUES (3, 'c', 'C#D');\n");
    const auto before = digest(db, {"DNewOchrOs"});
    makeWindowFor(db);
    connectTo(db);
    EXPECT_FALSE(window->FixCertificateParams());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.indexOf(QStringLiteral("truncation")), -1) << boxes[0].text.toStdString();
    EXPECT_FALSE(window->IBTrans->InTransaction());
    window->IBDB->Close();
    EXPECT_EQ(digest(db, {"DNewOchrOs"}), before);
    // N stays at 0: the counter's updates were rolled back together with the rows, including rows
    // 1 and 3, which would have fit.
    EXPECT_EQ(column(db, "SELECT N FROM UPDATES"), Strings{"0"});
}

// --- databases that are not what the tool expects -------------------------------------------
// The same databases through START: bad_database_test.cpp.

struct BadStep {
    const char* name;
    BadDatabase database;
    // The step to run, as a member pointer, so one test drives either step.
    bool (TfrmMain::*step)();
    const char* serverText;
};

void PrintTo(const BadStep& c, std::ostream* os) {
    *os << c.name;
}

class BadDatabaseStep : public WindowTest, public ::testing::WithParamInterface<BadStep> {};

TEST_P(BadDatabaseStep, FailsWithTheServersTextAndRollsBack) {
    const BadStep& c = GetParam();
    const std::string db = makeDatabase(c.database, c.name).string();
    makeWindowFor(db);
    connectTo(db);
    // The bar is set to 96 first, to show that a failing step leaves it unchanged.
    window->ProgressBar->SetPosition(96);
    EXPECT_FALSE((window.get()->*c.step)());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Message);
    EXPECT_NE(boxes[0].text.indexOf(QString::fromUtf8(c.serverText)), -1) << boxes[0].text.toStdString();
    EXPECT_EQ(window->ProgressBar->Position(), 96);
    EXPECT_FALSE(window->IBTrans->InTransaction());
    window->IBDB->Close();
    // Neither step adds a column here: the second one's are added both or neither.
    EXPECT_FALSE(hasColumn(db, "PMKLMZIM", "DOZWCZAS"));
    EXPECT_FALSE(hasColumn(db, "PMIKRZP", "V10"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadDatabaseStep,
                         ::testing::Values(BadStep{"no_tfloat", bad::kNoTfloat, &TfrmMain::AlterStructures,
                                                   "TFLOAT"},
                                           BadStep{"no_dnewochros", bad::kNoDNewOchrOs,
                                                   &TfrmMain::FixCertificateParams, "DNEWOCHROS"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace molk::test
