// START on databases that are not what the tool expects: each is answered with its boxes, the
// reason goes to standard error, and the database keeps what it had (or what the steps before
// the failing one committed). The same databases at a step's level: steps_test.cpp.

#include "bad_databases.h"
#include "captured_stderr.h"
#include "fault_support.h"

#include <fstream>
#include <iterator>

namespace molk::test {
namespace {

namespace fs = std::filesystem;

struct ExpectedBox {
    BoxKind kind;
    QString text;
    bool whole; // the box's whole text, or a part of it
};

enum class Connection { Closed, LeftOpen };

struct BadRun {
    const char* name;
    BadDatabase database;
    std::vector<ExpectedBox> boxes;
    int bar; // the progress bar after the run
    Connection after;
    int stepsKept; // the state after that many steps, or -1 for the file as it was
    // Parts of the one "molkupd: " line on standard error, in this order; "@" stands for the
    // database's name. Empty: not checked.
    std::vector<std::string> reason = {};
};

void PrintTo(const BadRun& c, std::ostream* os) {
    *os << c.name;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BadDatabaseRun : public WindowTest, public ::testing::WithParamInterface<BadRun> {
protected:
    void expectBoxes(const std::vector<ExpectedBox>& expected) {
        ASSERT_EQ(boxes.size(), expected.size()) << describe(boxes);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].kind, expected[i].kind) << describe(boxes);
            if (expected[i].whole)
                EXPECT_EQ(boxes[i].text, expected[i].text) << describe(boxes);
            else
                EXPECT_NE(boxes[i].text.indexOf(expected[i].text), -1) << describe(boxes);
        }
    }
};

TEST_P(BadDatabaseRun, AnswersWithItsBoxesAndKeepsWhatItHad) {
    const BadRun& c = GetParam();
    const fs::path db = makeDatabase(c.database, c.name);
    const std::string before = fs::exists(db) ? contents(db) : "";
    const Digest expected = c.stepsKept >= 0 ? stateAfterSteps(db, c.stepsKept) : Digest{};
    ASSERT_TRUE(boxes.empty()) << describe(boxes);

    // A password that would be easy to spot on standard error.
    const std::string password = "Sekret;#42";
    LoginSettings login;
    login.password = QString::fromStdString(password);
    makeWindowFor(db.string(), login);
    CapturedStderr err;
    pressStart();
    const std::string written = err.take();

    expectBoxes(c.boxes);
    EXPECT_EQ(window->ProgressBar->Position(), c.bar);
    EXPECT_EQ(window->IBDB->Connected(), c.after == Connection::LeftOpen);
    EXPECT_EQ(written.find(password), std::string::npos) << written;
    if (!c.reason.empty()) {
        std::vector<std::string> parts = c.reason;
        for (std::string& part : parts) {
            if (const std::size_t name = part.find('@'); name != std::string::npos)
                part.replace(name, 1, db.string());
        }
        ASSERT_TRUE(oneReasonLineWith(written, parts));
    }
    if (c.after == Connection::LeftOpen) {
        EXPECT_FALSE(window->IBQry->Active());
        // The next run closes the stale connection before it connects again.
        boxes.clear();
        pressStart();
        expectBoxes(c.boxes);
        EXPECT_EQ(window->ProgressBar->Position(), c.bar);
        EXPECT_EQ(window->IBDBInfo->UserNames().Count(), 1);
    }

    if (c.stepsKept >= 0)
        EXPECT_EQ(differences(wholeDigest(db.string()), expected), "");
    else if (c.database.make == BadDatabase::Make::Missing)
        EXPECT_FALSE(fs::exists(db));
    else
        EXPECT_EQ(contents(db), before);
}

const ExpectedBox kNoConnection{BoxKind::Message, QStringLiteral("Brak połączenia z bazą danych"), true};
const ExpectedBox kWrongDatabase{BoxKind::Message, QStringLiteral("Niewłaściwa baza danych"), true};
const ExpectedBox kWrongVersion{BoxKind::Message, QStringLiteral("Nieodpowiednia wersja bazy danych"), true};

ExpectedBox stepFailed(int step) {
    return {BoxKind::Message, stepFailedText(step), true};
}

ExpectedBox serverSaid(const char* part) {
    return {BoxKind::Message, QString::fromUtf8(part), false};
}

BadRun tagCase(const char* name, const char* sql) {
    return {name, {BadDatabase::Make::Sql, sql}, {kWrongVersion}, 0, Connection::LeftOpen, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadDatabaseRun,
    ::testing::Values(
        BadRun{"junk_file", bad::kJunkFile, {kNoConnection}, 0, Connection::Closed, -1},
        BadRun{"missing_file",
               bad::kMissingFile,
               {kNoConnection},
               0,
               Connection::Closed,
               -1,
               {"cannot connect to \"@\": ", "I/O error during \"open\" operation for file",
                "; Error while trying to open file; No such file or directory"}},
        BadRun{"no_write_permission", bad::kNoWrite, {kNoConnection}, 0, Connection::Closed, -1},
        BadRun{"no_adostep",
               bad::kNoAdostep,
               {kWrongDatabase},
               0,
               Connection::LeftOpen,
               0,
               {"the version check of \"@\" failed: ", "Table unknown; ADOSTEP"}},
        BadRun{"no_blokada", bad::kNoBlokada, {kWrongDatabase}, 0, Connection::LeftOpen, 0},
        BadRun{"wrong_tag", bad::kWrongTag, {kWrongVersion}, 0, Connection::LeftOpen, 0},
        tagCase("null_tag", "UPDATE ADOSTEP SET Wersja = NULL;\n"),
        tagCase("no_tag_row", "DELETE FROM ADOSTEP;\n"),
        tagCase("upper_case_tag", "UPDATE ADOSTEP SET Wersja = 'MOLK83';\n"),
        tagCase("blank_before_tag", "UPDATE ADOSTEP SET Wersja = ' molk83';\n"),
        tagCase("blank_after_tag", "UPDATE ADOSTEP SET Wersja = 'molk83 ';\n"),
        tagCase("first_tag_row_counts", "DELETE FROM ADOSTEP;\nINSERT INTO ADOSTEP VALUES ('molk82', 0);\n"
                                        "INSERT INTO ADOSTEP VALUES ('molk83', 0);\n"),
        // Nothing guards the existence check: the default report shows the server's words.
        BadRun{"dndschem_without_id",
               {BadDatabase::Make::Sql,
                "ALTER TABLE DNDSCHEM DROP CONSTRAINT PK_DNDSCHEM;\nALTER TABLE DNDSCHEM DROP Id;\n"},
               {{BoxKind::Error, QStringLiteral("Column unknown"), false}},
               0,
               Connection::LeftOpen,
               0},
        BadRun{"read_only_database",
               bad::kReadOnly,
               {serverSaid("attempted update on read-only database"), stepFailed(1)},
               0,
               Connection::Closed,
               0},
        BadRun{"key_taken",
               bad::kKeyTaken,
               {serverSaid("PRIMARY or UNIQUE KEY"), stepFailed(1)},
               44,
               Connection::Closed,
               0},
        BadRun{"no_tfloat", bad::kNoTfloat, {serverSaid("TFLOAT"), stepFailed(2)}, 96, Connection::Closed, 1},
        BadRun{"no_dnewochros",
               bad::kNoDNewOchrOs,
               {serverSaid("DNEWOCHROS"), stepFailed(3)},
               96,
               Connection::Closed,
               2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace molk::test
