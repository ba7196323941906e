// START on databases that are not what the tool expects: each is answered with its message,
// and the database keeps what it had (or what the steps before the failing one committed).

#include "fault_support.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace molk::test {
namespace {

namespace fs = std::filesystem;

enum class Make {
    Garbage,  // a file that is no database
    Missing,  // no file at all
    Sql,      // the sample changed by `sql`
    ReadOnly, // the sample marked read-only in its header
    NoWrite,  // the sample without write permission for anyone
};

struct ExpectedBox {
    BoxKind kind;
    const char* text;
    bool whole; // the box's whole text, or a part of it
};

struct BadDatabase {
    const char* name;
    Make make;
    const char* sql;
    std::vector<ExpectedBox> boxes;
    int stepsKept; // the state after that many steps, or -1 for the file as it was
};

void PrintTo(const BadDatabase& c, std::ostream* os) {
    *os << c.name;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BadDatabases : public WindowTest, public ::testing::WithParamInterface<BadDatabase> {};

TEST_P(BadDatabases, AnswerWithTheirMessageAndKeepWhatTheyHad) {
    const BadDatabase& c = GetParam();
    fs::path db = tempDir() / (std::string(c.name) + ".fdb");
    switch (c.make) {
    case Make::Garbage: {
        std::ofstream out(db, std::ios::binary);
        for (int i = 0; i < 8192; ++i)
            out << static_cast<char>(i * 37 % 251) << "MOLK";
        break;
    }
    case Make::Missing:
        break;
    case Make::Sql:
        db = freshSampleDb(c.name);
        runIsql(db, c.sql);
        break;
    case Make::ReadOnly: {
        db = freshSampleDb(c.name);
        const CommandResult marked = runCommand({"gfix", "-mode", "read_only", "-user", "VEMT", db.string()});
        ASSERT_EQ(marked.exitCode, 0) << marked.output;
        break;
    }
    case Make::NoWrite:
        db = freshSampleDb(c.name);
        fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
    }
    const std::string before = fs::exists(db) ? contents(db) : "";
    const Digest expected = c.stepsKept >= 0 ? stateAfterSteps(db, c.stepsKept) : Digest{};
    ASSERT_TRUE(boxes.empty()) << describe(boxes);

    makeWindowFor(db.string());
    pressStart();

    ASSERT_EQ(boxes.size(), c.boxes.size()) << describe(boxes);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].kind, c.boxes[i].kind) << describe(boxes);
        const QString text = QString::fromUtf8(c.boxes[i].text);
        if (c.boxes[i].whole)
            EXPECT_EQ(boxes[i].text, text);
        else
            EXPECT_NE(boxes[i].text.indexOf(text), -1) << describe(boxes);
    }
    if (c.stepsKept >= 0)
        EXPECT_EQ(differences(wholeDigest(db.string()), expected), "");
    else if (c.make == Make::Missing)
        EXPECT_FALSE(fs::exists(db));
    else
        EXPECT_EQ(contents(db), before);
}

const ExpectedBox kNoConnection{BoxKind::Message, "Brak połączenia z bazą danych", true};
const ExpectedBox kWrongDatabase{BoxKind::Message, "Niewłaściwa baza danych", true};

ExpectedBox stepFailed(int step) {
    static const std::string texts[] = {stepFailedText(1).toStdString(), stepFailedText(2).toStdString(),
                                        stepFailedText(3).toStdString()};
    return {BoxKind::Message, texts[step - 1].c_str(), true};
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadDatabases,
    ::testing::Values(
        BadDatabase{"not_a_database", Make::Garbage, "", {kNoConnection}, -1},
        BadDatabase{"missing_file", Make::Missing, "", {kNoConnection}, -1},
        BadDatabase{"no_write_permission", Make::NoWrite, "", {kNoConnection}, -1},
        BadDatabase{"no_adostep", Make::Sql, "DROP TABLE ADOSTEP;", {kWrongDatabase}, 0},
        BadDatabase{
            "adostep_without_blokada", Make::Sql, "ALTER TABLE ADOSTEP DROP Blokada;", {kWrongDatabase}, 0},
        BadDatabase{"wrong_version",
                    Make::Sql,
                    "UPDATE ADOSTEP SET Wersja = 'molk82';",
                    {{BoxKind::Message, "Nieodpowiednia wersja bazy danych", true}},
                    0},
        // Nothing guards the existence check: the default report shows the server's words.
        BadDatabase{"dndschem_without_id",
                    Make::Sql,
                    "ALTER TABLE DNDSCHEM DROP CONSTRAINT PK_DNDSCHEM;\nALTER TABLE DNDSCHEM DROP Id;",
                    {{BoxKind::Error, "Column unknown", false}},
                    0},
        BadDatabase{"read_only_database",
                    Make::ReadOnly,
                    "",
                    {{BoxKind::Message, "attempted update on read-only database", false}, stepFailed(1)},
                    0},
        BadDatabase{"no_tfloat",
                    Make::Sql,
                    "DROP DOMAIN tFLOAT;",
                    {{BoxKind::Message, "TFLOAT", false}, stepFailed(2)},
                    1},
        BadDatabase{"no_dnewochros",
                    Make::Sql,
                    "DROP TABLE DNewOchrOs;",
                    {{BoxKind::Message, "DNEWOCHROS", false}, stepFailed(3)},
                    2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace molk::test
