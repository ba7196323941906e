// The alias list and the update run, through the real window, on real databases.

#include "bad_databases.h"
#include "captured_stderr.h"
#include "window_fixture.h"

#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <optional>

// Readable messages in the failures' output.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace molk::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The break is a line feed followed by a carriage return, in that order; the expected texts below
// are compared whole, so a window joining its lines with "\r\n" would not match them.
const QString kBreak = QStringLiteral("\n\r");
const QString kSuccess = QStringLiteral("Modyfikacja bazy danych zakończyła się sukcesem.");
// This text ends in kBreak, so the message for a database that needs no change is expected to
// carry that trailing break.
const QString kNoChange = QStringLiteral("Baza nie wymaga modyfikacji.") + kBreak;
const QString kNoConnection = QStringLiteral("Brak połączenia z bazą danych");

// Collects the item texts in the combo's own order, so a test sees the sort order and any
// duplicates, not just which names are present.
std::vector<QString> listed(const TfrmMain& window) {
    std::vector<QString> items;
    for (int i = 0; i < window.cmbAlias->count(); ++i)
        items.push_back(window.cmbAlias->itemText(i));
    return items;
}

// --- the alias list ---------------------------------------------------------------------------

struct AliasCase {
    // This is also the parameter's name in the test output, with each '-' turned into '_' by the
    // generator below.
    const char* name;
    // The contents of the aliases file handed to makeWindow. The "none" case passes an empty
    // string.
    const char* file;
    // The login user name. The cases show which aliases it keeps: "user-name-place" expects
    // "VEMT", a name on another line and a name inside SERVER NAME to be skipped, while "vemtx"
    // and a line whose key starts with "vemt" are kept.
    const char* userName;
    // The expected item texts, in list order, after the window is shown.
    std::vector<QString> expected;
    bool reported; // the default exception report was shown
    // The exact text of the single error box. It is left empty for cases that show no box.
    std::string report = {};
};

// Prints only the case name for a failing parameter, instead of gtest's byte dump of the struct.
void PrintTo(const AliasCase& c, std::ostream* os) {
    *os << c.name;
}

class AliasList : public WindowTest, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(AliasList, ListsTheProductsAliasesSorted) {
    const AliasCase& c = GetParam();
    LoginSettings login;
    login.userName = QString::fromUtf8(c.userName);
    makeWindow(c.file, login);
    window->show(); // showing fills the list
    EXPECT_EQ(listed(*window), c.expected);
    // Filling the list chooses nothing. START then asks for a choice, as
    // NoChoiceAsksForOneAndConnectsNowhere checks.
    EXPECT_EQ(window->cmbAlias->ItemIndex(), -1);
    if (c.reported) {
        // A reported case expects exactly one box: an Error with the application title as its
        // caption.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, BoxKind::Error);
        EXPECT_EQ(boxes[0].caption, ApplicationTitle());
        EXPECT_EQ(boxes[0].text.toStdString(), c.report);
    } else {
        // gtest builds the streamed message only when the check fails, that is only when boxes is
        // not empty, so boxes[0] exists there.
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    }
    // Loading the aliases turns the login prompt off and puts the login's user name into the
    // database parameters, even when that name is empty.
    EXPECT_FALSE(window->IBDB->LoginPrompt());
    EXPECT_EQ(window->IBDB->Params().Values("user_name"), c.userName);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AliasList,
    ::testing::Values(
        AliasCase{"none", "", "vemt", {}, false},
        AliasCase{"sorted",
                  "[zeta]\nTYPE=INTRBASE\nSERVER NAME=/z\nUSER NAME=vemt\n"
                  "[Alpha]\nTYPE=INTRBASE\nSERVER NAME=/a\nUSER NAME=vemt\n"
                  "[beta]\nTYPE=INTRBASE\nSERVER NAME=/b\nUSER NAME=vemt\n",
                  "vemt",
                  {"Alpha", "beta", "zeta"},
                  false},
        AliasCase{"drivers",
                  "[lower]\nTYPE=intrbase\nSERVER NAME=/l\nUSER NAME=vemt\n"
                  "[paradox]\nTYPE=PARADOX\nPATH=/p\n" // one line, yet no error: not an InterBase alias
                  "[longer]\nTYPE=XINTRBASE2\nSERVER NAME=/x\nUSER NAME=vemt\n"
                  "[none]\nSERVER NAME=/n\nUSER NAME=vemt\n",
                  "vemt",
                  {"longer"},
                  false},
        AliasCase{"user-name-place",
                  "[first]\nTYPE=INTRBASE\nSERVER NAME=/vemt\nUSER NAME=other\n"
                  "[third]\nTYPE=INTRBASE\nSERVER NAME=/t\nUSER NAME=other\nOPEN MODE=vemt\n"
                  "[case]\nTYPE=INTRBASE\nSERVER NAME=/c\nUSER NAME=VEMT\n"
                  "[longer]\nTYPE=INTRBASE\nSERVER NAME=/l\nUSER NAME=vemtx\n"
                  "[key]\nTYPE=INTRBASE\nSERVER NAME=/k\nvemt NAME=someone\n",
                  "vemt",
                  {"key", "longer"},
                  false},
        AliasCase{"one-line-stops-the-list",
                  "[b]\nTYPE=INTRBASE\nSERVER NAME=/b\nUSER NAME=vemt\n"
                  "[short]\nTYPE=INTRBASE\nSERVER NAME=/s\n"
                  "[a]\nTYPE=INTRBASE\nSERVER NAME=/a\nUSER NAME=vemt\n",
                  "vemt",
                  {"b"},
                  true,
                  "List index out of bounds (1)"},
        AliasCase{"stop-keeps-the-earlier-ones-sorted",
                  "[zed]\nTYPE=INTRBASE\nSERVER NAME=/z\nUSER NAME=vemt\n"
                  "[Mid]\nTYPE=INTRBASE\nSERVER NAME=/m\nUSER NAME=vemt\n"
                  "[other]\nTYPE=PARADOX\nPATH=/o\n"
                  "[alpha]\nTYPE=INTRBASE\nSERVER NAME=/a\nUSER NAME=vemt\n"
                  "[short]\nTYPE=INTRBASE\nSERVER NAME=/s\n"
                  "[after]\nTYPE=INTRBASE\nSERVER NAME=/f\nUSER NAME=vemt\n",
                  "vemt",
                  {"alpha", "Mid", "zed"},
                  true,
                  "List index out of bounds (1)"},
        AliasCase{"empty-user-name", "[m]\nTYPE=INTRBASE\nSERVER NAME=/m\nUSER NAME=vemt\n", "", {}, false}),
    [](const auto& info) {
        // gtest accepts only letters, digits and '_' in parameter names, so the '-' in the case
        // names is replaced.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(WindowTest, EngineThatCannotStartIsReportedAndTheListStaysEmpty) {
    const fs::path malformed = tempDir() / "malformed-aliases.ini";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the session reads it.
    std::ofstream(malformed) << "[MOLK]\nTYPE=INTRBASE\nno equals sign here\n";
    // The first file lies in a directory that does not exist; the second has a line without '='.
    // Both are expected to give one error box.
    for (const fs::path& file : {tempDir() / "no-such-dir" / "aliases.ini", malformed}) {
        boxes.clear();
        // A new session per file, made before the window that is constructed over it.
        session = std::make_unique<TSession>(file.string());
        window = std::make_unique<TfrmMain>(LoginSettings{}, *session);
        window->show();
        ASSERT_EQ(boxes.size(), 1u) << file;
        EXPECT_EQ(boxes[0].kind, BoxKind::Error);
        // The error text has to name the file that failed, so only its file name is searched for,
        // not the whole temporary path.
        EXPECT_NE(boxes[0].text.indexOf(QString::fromStdString(file.filename().string())), -1)
            << boxes[0].text.toStdString();
        EXPECT_EQ(window->cmbAlias->count(), 0);
        // START then asks for a choice.
        boxes.clear();
        pressStart();
        // With the list empty, START shows only the request to choose a database.
        EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("Wybierz bazę danych.")});
    }
}

TEST_F(WindowTest, ShowingAgainAddsEveryAliasAgainAndKeepsTheChoice) {
    makeWindow("[beta]\nTYPE=INTRBASE\nSERVER NAME=/b\nUSER NAME=vemt\n"
               "[Alpha]\nTYPE=INTRBASE\nSERVER NAME=/a\nUSER NAME=vemt\n");
    // LoadAliases is called twice without clearing the list. The second call adds each alias
    // again, and sorting puts every twin next to its original.
    window->LoadAliases();
    chooseAlias(QStringLiteral("beta"));
    window->LoadAliases();
    EXPECT_EQ(listed(*window), (std::vector<QString>{"Alpha", "Alpha", "beta", "beta"}));
    // The entry chosen before stays chosen: the one already there, ahead of its new twin.
    EXPECT_EQ(window->cmbAlias->ItemIndex(), 2);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, EmptyPasswordSendsNoPasswordLine) {
    LoginSettings login;
    login.password.clear();
    makeWindow("", login);
    // A stale password is set first, so the check below shows that LoadAliases removes the line,
    // not merely that it writes none.
    window->IBDB->Params().SetValue("password", "stale");
    window->LoadAliases();
    // -1 means there is no "password" entry at all, not an entry with an empty value.
    EXPECT_EQ(window->IBDB->Params().IndexOfName("password"), -1);
}

// --- the run: its checks ----------------------------------------------------------------------

class Run : public WindowTest {
protected:
    // A window whose alias MOLK has `firstLine` as its first parameter line.
    void aliasWithFirstLine(const std::string& firstLine) {
        // TYPE comes first and USER NAME=vemt comes after the given line. That second parameter
        // line keeps MOLK in the list and avoids the one-line error seen in the alias cases.
        makeWindow("[MOLK]\nTYPE=INTRBASE\n" + firstLine + "\nUSER NAME=vemt\n");
        window->LoadAliases();
        chooseAlias(QStringLiteral("MOLK"));
    }
    // Exactly one box with this text, and the progress bar back at 0.
    void expectOnly(const QString& text) {
        EXPECT_EQ(texts(), std::vector<QString>{text});
        EXPECT_EQ(window->ProgressBar->Position(), 0);
    }
};

TEST_F(Run, NoChoiceAsksForOneAndConnectsNowhere) {
    makeWindow("[MOLK]\nTYPE=INTRBASE\nSERVER NAME=/nowhere\nUSER NAME=vemt\n");
    window->LoadAliases();
    // The bar is set to 50 first, so expectOnly's check of 0 shows that START puts it back even
    // when it refuses to run.
    window->ProgressBar->SetPosition(50);
    pressStart();
    expectOnly(QStringLiteral("Wybierz bazę danych."));
    EXPECT_FALSE(window->IBDB->Connected());
}

TEST_F(Run, PathIsTheWholeFirstLineFromItsThirteenthCharacter) {
    // A database whose path is exactly 255 characters long, and next to it the chosen one,
    // whose longer path begins with those 255 characters: only the chosen one may change.
    // isql-fb makes no database under a name over 255 characters, so both are copies.
    std::string padded = (tempDir() / "p").string();
    // Pads with 'p' until the directory plus "/x.fdb" makes 255 characters. For example, a
    // 30-character "tempDir/p" grows to 249.
    padded.resize(255 - std::string("/x.fdb").size(), 'p');
    const fs::path prefix = fs::path(padded) / "x.fdb";
    ASSERT_EQ(prefix.string().size(), 255u);
    fs::create_directories(prefix.parent_path());
    fs::copy_file(freshSampleDb("path-prefix"), prefix);
    // Rows above Id 1808 in DNDSCHEM appear only when the statement table has run, which adds 21
    // of them.
    const std::string counted = "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808";

    // The first tail makes the chosen path 256 characters, one past the prefix. The second makes
    // it 255 + 2 + 200 + 6 = 463 characters, through a nested directory.
    for (const std::string& tail : {std::string("2"), "d/" + std::string(200, 'q') + "/y.fdb"}) {
        boxes.clear();
        const fs::path chosen = prefix.string() + tail;
        fs::create_directories(chosen.parent_path());
        fs::copy_file(freshSampleDb("path-chosen"), chosen);
        aliasWithFirstLine("SERVER NAME=" + chosen.string());
        pressStart();
        expectOnly(kSuccess);
        // The chosen copy gets its 21 rows while the prefix copy keeps 0, so the path was not cut
        // at 255 characters. The path length is streamed to tell the two tails apart.
        EXPECT_EQ(column(chosen.string(), counted), Strings{"21"}) << chosen.string().size();
        EXPECT_EQ(column(prefix.string(), counted), Strings{"0"}) << chosen.string().size();
    }
}

// "SERVER NAME=" is 12 characters, so the path starts at the 13th. The cases cover an empty path,
// a relative name, "PATH=/x" (only 7 characters, so nothing is left from the 13th), a file that is
// not a database, and a 40000-character path. Each must end in the single no-connection box.
TEST_F(Run, ConnectionFailuresShowOneMessage) {
    for (const std::string& line :
         {std::string("SERVER NAME="), std::string("SERVER NAME=x"), std::string("PATH=/x"),
          std::string("SERVER NAME=/etc/hostname"), "SERVER NAME=/" + std::string(40000, 'x')}) {
        boxes.clear();
        aliasWithFirstLine(line);
        pressStart();
        expectOnly(kNoConnection);
        EXPECT_FALSE(window->IBDB->Connected()) << line;
    }
}

TEST_F(Run, ServerLoginAndReachability) {
    // This test needs the loopback server.
    MOLK_REQUIRE_SERVER();
    const fs::path db = freshSampleDb("server-login");
    LoginSettings wrong;
    wrong.password = QStringLiteral("not-the-password");
    makeWindow("[MOLK]\nTYPE=INTRBASE\nSERVER NAME=" + serverPath(*testServer(), db) + "\nUSER NAME=vemt\n",
               wrong);
    window->LoadAliases();
    chooseAlias(QStringLiteral("MOLK"));
    pressStart();
    expectOnly(kNoConnection);
    // The wrong password must not appear in any box text.
    for (const Box& box : boxes)
        EXPECT_EQ(box.text.indexOf(QStringLiteral("not-the-password")), -1);

    boxes.clear();
    // Nothing is expected to answer on port 1 of the loopback address, so the host/port form of
    // the path cannot connect.
    aliasWithFirstLine("SERVER NAME=127.0.0.1/1:" + db.string());
    pressStart();
    expectOnly(kNoConnection);
}

// The box stays as it is; the reason behind it goes to stderr, one line, without the password.
// A missing file and a failed version check: bad_database_test.cpp.
TEST_F(Run, RefusedConnectionSaysWhyOnStderr) {
    // A distinctive value, so finding it in the captured stderr could only mean it was written
    // there.
    const std::string password = "Sekret;#42";
    LoginSettings login;
    login.password = QString::fromStdString(password);
    const std::string missing = (tempDir() / "missing.fdb").string();
    struct Case {
        const char* title;
        std::string database;
        // The pieces that the reason line must hold, in this order.
        std::vector<std::string> reason; // in this order in the line
    };
    std::vector<Case> cases = {
        {"no server at that port",
         "127.0.0.1/1:" + missing,
         {"cannot connect to \"127.0.0.1/1:" + missing + "\": ",
          "Unable to complete network request to host"}},
    };
    // The wrong-password case is added only when a loopback server is configured.
    if (testServer()) {
        const std::string viaServer = serverPath(*testServer(), freshSampleDb("wrong-password"));
        cases.push_back(
            {"a wrong password",
             viaServer,
             {"cannot connect to \"" + viaServer + "\": ", "Your user name and password are not defined"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        boxes.clear();
        makeWindow("[MOLK]\nTYPE=INTRBASE\nSERVER NAME=" + c.database + "\nUSER NAME=vemt\n", login);
        window->LoadAliases();
        chooseAlias(QStringLiteral("MOLK"));
        // Captures what the run writes to stderr while this object is in scope. take() returns the
        // captured text.
        CapturedStderr err;
        pressStart();
        const std::string written = err.take();
        expectOnly(kNoConnection);
        // The captured text must hold one line carrying the reason pieces in their order.
        EXPECT_TRUE(oneReasonLineWith(written, c.reason));
        EXPECT_EQ(written.find(password), std::string::npos) << written;
    }
    // The skip is reported only after the cases that could run have run, so the port case still
    // counts without a server.
    if (!testServer())
        GTEST_SKIP() << "the wrong password needs a loopback server: set MOLK_TEST_FB_SERVER";
}

TEST_F(Run, AnotherAttachmentRefusesTheUpdate) {
    const std::string db = freshSampleDb("busy").string();
    makeWindowFor(db);
    // A second attachment stays open on the same file while START runs.
    TIBDatabase other;
    other.Params().SetValue("user_name", "someone");
    other.SetDatabaseName(db);
    other.Open();
    pressStart();
    // The expected refusal counts one other attachment.
    expectOnly(QStringLiteral("Brak możliwości modyfikacji bazy danych") + kBreak +
               QStringLiteral("Do bazy podłączonych jest 1 użytkownik(ów) !!!"));
    EXPECT_FALSE(window->IBDB->Connected());
    other.Close();
    // No new rows, so nothing was applied while the other attachment was open.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808"), Strings{"0"});
}

// A login that is neither the owner nor an administrator sees only its own attachments in
// the server's list, so for it the list proves nothing. The tests' server knows OTHER
// (password inny), who owns nothing; the sample belongs to VEMT.
enum class OtherAttachment { None, Idle, InTransaction };

struct LoginCase {
    const char* name;
    bool server;      // through the loopback server, else embedded
    const char* user; // "other", or "sysdba"
    bool admin;       // OTHER comes in under the role RDB$ADMIN
    OtherAttachment other;
    // The single box START is expected to show for this login.
    QString message;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class NotOwner : public Run, public ::testing::WithParamInterface<LoginCase> {};

const QString kBusy = QStringLiteral("Brak możliwości modyfikacji bazy danych") + kBreak +
                      QStringLiteral("Do bazy podłączonych jest 1 użytkownik(ów) !!!");
// Expected when the login is neither owner nor administrator, whether or not another attachment
// exists.
const QString kCannotCheck =
    QStringLiteral("Brak możliwości modyfikacji bazy danych") + kBreak +
    QStringLiteral("Sprawdzenie innych połączeń z bazą wymaga loginu jej właściciela lub administratora.");

TEST_P(NotOwner, RefusedUnlessTheLoginSeesEveryAttachment) {
    const LoginCase& c = GetParam();
    if (c.server)
        MOLK_REQUIRE_SERVER();
    const fs::path file = freshSampleDb(c.name);
    // Every right on the tables, so that only the check stands in the way.
    std::string grants = "GRANT ALTER ANY TABLE TO OTHER;\n";
    // Grants on every table the update touches, so that only the attachment check can refuse the
    // run.
    for (const char* table : {"ADOSTEP", "DNDSCHEM", "DCZYNN", "DSYNCHEM", "DKRTCHEM", "DMETPOM", "DMETCZYN",
                              "PMKLMZIM", "PMikrZP", "DNewOchrOs"})
        grants += std::string("GRANT ALL ON ") + table + " TO OTHER;\n";
    if (c.admin)
        grants += "CREATE MAPPING OTHER_ADMIN USING PLUGIN Srp FROM USER OTHER TO ROLE RDB$ADMIN;\n";
    runIsql(file, grants);
    const std::string db = c.server ? serverPath(*testServer(), file) : file.string();

    // An optional second attachment, opened only for the Idle and InTransaction cases. The reset
    // below closes it.
    std::optional<Attachment> other;
    if (c.other != OtherAttachment::None)
        other.emplace(db);
    // Running a query leaves that attachment with a transaction open.
    if (c.other == OtherAttachment::InTransaction)
        other->rows("SELECT Wersja FROM ADOSTEP");

    LoginSettings login;
    login.userName = QString::fromUtf8(c.user);
    login.password = QStringLiteral("inny");
    makeWindow("[MOLK]\nTYPE=INTRBASE\nSERVER NAME=" + db + "\nUSER NAME=" + c.user + "\n", login);
    window->LoadAliases();
    chooseAlias(QStringLiteral("MOLK"));
    pressStart();
    expectOnly(c.message);
    EXPECT_FALSE(window->IBDB->Connected());
    // The other attachment is closed before the count, so the file is read with only the check's
    // own attachment.
    other.reset();
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808"),
              Strings{c.message == kSuccess ? "21" : "0"});
}

// With "other" every case is refused as unverifiable, except when the admin mapping lets it see
// the other attachment. The embedded sysdba case sees the idle attachment and gets kBusy instead.
INSTANTIATE_TEST_SUITE_P(
    Logins, NotOwner,
    ::testing::Values(
        LoginCase{"alone", true, "other", false, OtherAttachment::None, kCannotCheck},
        LoginCase{"other-idle", true, "other", false, OtherAttachment::Idle, kCannotCheck},
        LoginCase{"other-in-transaction", true, "other", false, OtherAttachment::InTransaction, kCannotCheck},
        LoginCase{"embedded-other-idle", false, "other", false, OtherAttachment::Idle, kCannotCheck},
        LoginCase{"embedded-sysdba-other-idle", false, "sysdba", false, OtherAttachment::Idle, kBusy},
        LoginCase{"admin-alone", true, "other", true, OtherAttachment::None, kSuccess},
        LoginCase{"admin-other-idle", true, "other", true, OtherAttachment::Idle, kBusy},
        LoginCase{"admin-other-in-transaction", true, "other", true, OtherAttachment::InTransaction, kBusy}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(Run, UpdateInPlaceIsLeftAlone) {
    const fs::path db = freshSampleDb("in-place");
    // One DNDSCHEM row inside the window (Id 7999) plus both new columns make the database look
    // already updated.
    runIsql(db, "INSERT INTO DNDSCHEM (Id, IdCzynnik) VALUES (7999, 199);\n"
                "ALTER TABLE PMKLMZIM ADD DozwCzas VARCHAR(16);\nALTER TABLE PMikrZP ADD v10 tFLOAT;\n");
    // A digest of the tables START could change, taken before the run and compared after it.
    const auto before = digest(db.string(), {"DNDSCHEM", "DCZYNN", "DNewOchrOs"});
    makeWindowFor(db.string());
    pressStart();
    expectOnly(kNoChange);
    EXPECT_FALSE(window->IBDB->Connected());
    EXPECT_EQ(digest(db.string(), {"DNDSCHEM", "DCZYNN", "DNewOchrOs"}), before);
}

TEST_F(Run, RowsOnTheWindowsBordersDoNotCount) {
    const fs::path db = freshSampleDb("borders");
    // Id 8000 and the sample's 1808 lie on the window's edges (above 1808 and below 8000), so
    // neither counts as a sign of an earlier update.
    runIsql(db, "INSERT INTO DNDSCHEM (Id, IdCzynnik) VALUES (8000, 199);\n"); // 1808 is in the sample
    makeWindowFor(db.string());
    pressStart();
    expectOnly(kSuccess);
}

// --- the run: its steps -----------------------------------------------------------------------
// A step failing on a database that is not what the tool expects: bad_database_test.cpp.

TEST_F(Run, SuccessThenNothingMoreToDo) {
    const std::string db = freshSampleDb("success").string();
    makeWindowFor(db);
    pressStart();
    expectOnly(kSuccess);
    EXPECT_EQ(boxes[0].caption, ApplicationTitle());
    EXPECT_FALSE(window->IBDB->Connected());
    // The statement table's 21 rows, both added columns, and no '#' left in the certificate
    // parameters.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 and Id < 8000"), Strings{"21"});
    EXPECT_TRUE(hasColumn(db, "PMKLMZIM", "DOZWCZAS"));
    EXPECT_TRUE(hasColumn(db, "PMIKRZP", "V10"));
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNewOchrOs WHERE ParamOchr LIKE '%#%'"), Strings{"0"});

    boxes.clear();
    // A second START finds the database already updated and reports that no change is needed.
    pressStart();
    expectOnly(kNoChange);
}

TEST_F(Run, NextStartFinishesAnUpdateWhoseLaterStepFailed) {
    // A database without the tFLOAT domain, so the column step fails after the statement table has
    // been committed.
    const std::string db = makeDatabase(bad::kNoTfloat, "finish").string();
    makeWindowFor(db);
    pressStart();
    // The failed run shows two boxes. The statement rows stay, but no column has been added.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 and Id < 8000"), Strings{"21"});
    EXPECT_FALSE(hasColumn(db, "PMKLMZIM", "DOZWCZAS"));

    // With the domain created, the next START has to carry on from the column step.
    runIsql(fs::path(db), "CREATE DOMAIN tFLOAT AS DOUBLE PRECISION;\n");
    boxes.clear();
    pressStart();
    expectOnly(kSuccess);
    EXPECT_TRUE(hasColumn(db, "PMKLMZIM", "DOZWCZAS"));
    EXPECT_TRUE(hasColumn(db, "PMIKRZP", "V10"));
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNewOchrOs WHERE ParamOchr LIKE '%#%'"), Strings{"0"});
    // The statement table was not run a second time.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 and Id < 8000"), Strings{"21"});

    boxes.clear();
    pressStart();
    expectOnly(kNoChange);
}

TEST_F(Run, AliasWithoutParameterLinesIsReportedWithoutConnecting) {
    // EMPTY is a PARADOX alias with no parameter lines, so it is not listed when the aliases load.
    makeWindow("[MOLK]\nTYPE=INTRBASE\nSERVER NAME=/x\nUSER NAME=vemt\n[EMPTY]\nTYPE=PARADOX\n");
    window->LoadAliases();
    // The alias is added by hand so that it can be chosen.
    window->cmbAlias->addSorted(QStringLiteral("EMPTY")); // as if the engine changed under us
    chooseAlias(QStringLiteral("EMPTY"));
    pressStart();
    // One error box, no connection, and the bar left at 0.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_FALSE(window->IBDB->Connected());
    EXPECT_EQ(window->ProgressBar->Position(), 0);
}

} // namespace
} // namespace molk::test
