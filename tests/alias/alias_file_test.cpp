/*
 * Checks the alias file reader at two levels: parseAliasText on text given with a file name, and
 * readAliasFile on real files written into a TempDir that is removed afterwards. Most tests walk a
 * table of cases, each under SCOPED_TRACE so a failure names its case. Parsed aliases compare as
 * whole AliasDefinition vectors of name, TYPE value and remaining parameter lines, printed through
 * PrintTo on a mismatch. Each refusal must come as EDBEngineError whose Message() names the file
 * in double quotes and, for bad text, the line as "line N:".
 */
#include "alias/alias_file.h"
#include "alias/engine_error.h"
#include "alias_test_files.h"
#include "blocking_open_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace molk {
namespace {

using test::TempDir;

// One text to parse and the aliases it must give, in file order; an empty expected list means the
// text holds no section.
struct ParseCase {
    const char* title;
    std::string text;
    std::vector<AliasDefinition> expected;
};

TEST(AliasFileParse, AcceptedFormsGiveAliasesAndLinesInFileOrder) {
    // A path of 414 characters (5 for "/srv/", 400 'p's and 9 for "/molk.fdb"), which must come
    // back unshortened as part of its parameter line.
    const std::string longPath = "/srv/" + std::string(400, 'p') + "/molk.fdb";
    const std::vector<ParseCase> cases = {
        {"empty text", "", {}},
        {"only blanks and comments", "\n   \n; one\n# two\n\t; indented\r\n", {}},
        {"several aliases keep file order, not sorted",
         "[ZED]\nTYPE=INTRBASE\nSERVER NAME=/z.fdb\nUSER NAME=vemt\n"
         "[ALPHA]\nTYPE=STANDARD\nPATH=/a\n"
         "[MOLK]\nTYPE=INTRBASE\nSERVER NAME=/m.fdb\nUSER NAME=vemt\nOPEN MODE=READ/WRITE\n",
         {{"ZED", "INTRBASE", {"SERVER NAME=/z.fdb", "USER NAME=vemt"}},
          {"ALPHA", "STANDARD", {"PATH=/a"}},
          {"MOLK", "INTRBASE", {"SERVER NAME=/m.fdb", "USER NAME=vemt", "OPEN MODE=READ/WRITE"}}}},
        {"blanks around section, names and values are dropped, CR LF endings",
         "  [  MOLK DB  ]  \r\n\t TYPE \t= INTRBASE \r\n SERVER NAME = /x y.fdb \r\nUSER NAME=\t vemt\r\n",
         {{"MOLK DB", "INTRBASE", {"SERVER NAME=/x y.fdb", "USER NAME=vemt"}}}},
        {"TYPE in any place and letter case is the driver, not a parameter",
         "[A]\nSERVER NAME=/a\ntype=INTRBASE\nUSER NAME=u\n",
         {{"A", "INTRBASE", {"SERVER NAME=/a", "USER NAME=u"}}}},
        {"no TYPE, empty TYPE and an empty section",
         "[A]\nP=1\n[B]\nTYPE=\n[C]\n",
         {{"A", "", {"P=1"}}, {"B", "", {}}, {"C", "", {}}}},
        {"value keeps '=', ':', ';', '#' and its empty form",
         "[A]\nSERVER NAME=host:/d;b.fdb ; not a comment\nX=a=b # kept\nA:B=C\nPASSWORD=\n",
         {{"A", "", {"SERVER NAME=host:/d;b.fdb ; not a comment", "X=a=b # kept", "A:B=C", "PASSWORD="}}}},
        {"comment lines between parameters", "[A]\n; c\nP=1\n  # c\nQ=2\n", {{"A", "", {"P=1", "Q=2"}}}},
        {"repeated parameter names stay as separate lines", "[A]\nP=1\nP=2\n", {{"A", "", {"P=1", "P=2"}}}},
        {"byte order mark and a last line without LF", "\xEF\xBB\xBF[A]\nP=1", {{"A", "", {"P=1"}}}},
        {"a long line is kept whole",
         "[A]\nSERVER NAME=" + longPath + "\n",
         {{"A", "", {"SERVER NAME=" + longPath}}}},
        {"non-ASCII bytes pass unchanged",
         "[Baza \xC5\x82\xC3\xB3\x64\xC5\xBA]\nP=\xC5\xBC\n",
         {{"Baza \xC5\x82\xC3\xB3\x64\xC5\xBA", "", {"P=\xC5\xBC"}}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Every case is parsed under the same file name; it only shows in error messages, and an
        // exception here ends the test.
        EXPECT_EQ(parseAliasText(c.text, "aliases.ini"), c.expected);
    }
}

TEST(AliasFileParse, ServerNameValueStartsAtThirteenthCharacter) {
    const auto aliases = parseAliasText("[A]\n  SERVER NAME   =   /var/lib/molk/molk.fdb  \n", "a.ini");
    ASSERT_EQ(aliases.size(), 1u);
    ASSERT_EQ(aliases[0].params.size(), 1u);
    // "SERVER NAME=" is 12 characters, so once the blanks around the name and the value are
    // dropped the value begins at index 12; this pins that offset.
    EXPECT_EQ(aliases[0].params[0].substr(12), "/var/lib/molk/molk.fdb");
}

// Text that must be refused, and the pieces its error message must contain besides the quoted file
// name.
struct MalformedCase {
    const char* title;
    std::string text;
    std::vector<std::string> messageParts;
};

TEST(AliasFileParse, MalformedTextRaisesNamingFileAndLine) {
    using namespace std::string_literals;
    // The NUL case builds its text with the s suffix, since a plain literal would end the
    // std::string at the NUL and leave nothing to report. A duplicate alias differing only in
    // letter case is refused too, so alias names are compared without regard to case.
    const std::vector<MalformedCase> cases = {
        {"parameter before any section", "; c\nP=1\n[A]\n", {"line 2:", "before the first [alias]"}},
        {"duplicate alias", "[A]\nP=1\n[B]\n[A]\n", {"line 4:", "\"A\" is already defined at line 1"}},
        {"duplicate alias in another letter case", "[molk]\n\n[MOLK]\n", {"line 3:", "line 1"}},
        {"line without '='", "[A]\nP=1\njust words\n", {"line 3:", "name=value"}},
        {"unterminated section", "[A\nP=1\n", {"line 1:", "must end with ']'"}},
        {"section with trailing text", "[A] ; c\n", {"line 1:", "must end with ']'"}},
        {"lone bracket", "[\n", {"line 1:", "must end with ']'"}},
        {"empty alias name", "[A]\n[  ]\n", {"line 2:", "empty alias name"}},
        {"parameter without a name", "[A]\n = v\n", {"line 2:", "without a name"}},
        {"TYPE twice", "[A]\nTYPE=X\nP=1\nType=Y\n", {"line 4:", "TYPE of alias \"A\"", "line 2"}},
        {"NUL byte", "[A]\nP=a\0b\n"s, {"line 2:", "NUL"}},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.title);
        try {
            parseAliasText(c.text, "/etc/molk/aliases.ini");
            // Reached only when parsing returned normally; an exception of any type other than
            // EDBEngineError leaves the loop and fails the test as well.
            ADD_FAILURE() << "no exception";
        } catch (const EDBEngineError& e) {
            EXPECT_NE(e.Message().find("\"/etc/molk/aliases.ini\""), std::string::npos) << e.Message();
            for (const std::string& part : c.messageParts)
                EXPECT_NE(e.Message().find(part), std::string::npos) << e.Message();
        }
    }
}

TEST(AliasFileRead, ReadsAndParsesAFile) {
    const TempDir dir;
    const std::string path = dir.write("aliases.ini", "[MOLK]\nTYPE=INTRBASE\nSERVER NAME=/m.fdb\n");
    const std::vector<AliasDefinition> expected = {{"MOLK", "INTRBASE", {"SERVER NAME=/m.fdb"}}};
    EXPECT_EQ(readAliasFile(path), expected);

    const std::string text = "[MOLK]\n;";
    const std::string atLimit =
        dir.write("limit.ini", text + std::string(kMaxAliasFileSize - text.size(), 'x'));
    EXPECT_EQ(readAliasFile(atLimit), (std::vector<AliasDefinition>{{"MOLK", "", {}}}));
}

TEST(AliasFileRead, UnusableFilesRaiseNamingThePath) {
    const TempDir dir;
    std::filesystem::create_directory(dir.path() / "a-directory");
    // Four bytes of comment plus kMaxAliasFileSize blanks put the file 4 bytes over the limit; the
    // rest would parse as a comment and a blank line, so only the size check can refuse it.
    const std::string tooLarge = dir.write("large.ini", "; x\n" + std::string(kMaxAliasFileSize, ' '));
    // The third line holds "P" with no '=', which the parser refuses after the file has been read.
    const std::string malformed = dir.write("bad.ini", "[A]\n\nP\n");
    struct Case {
        std::string path;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {(dir.path() / "missing.ini").string(), "No such file or directory"},
        {tooLarge, "larger than"},
        {malformed, "line 3:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            readAliasFile(c.path);
            ADD_FAILURE() << "no exception";
        } catch (const EDBEngineError& e) {
            EXPECT_NE(e.Message().find("\"" + c.path + "\""), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(c.problem), std::string::npos) << e.Message();
        }
    }
}

// Only a regular file is an alias file. A FIFO must not hold the program in open() before its
// window appears, and a device is no file of aliases: /dev/null read as one gave an empty list
// without a word.
TEST(AliasFileRead, AnythingButARegularFileIsReportedWithoutWaiting) {
    const TempDir dir;
    const std::string fifo = (dir.path() / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = (dir.path() / "a-directory").string();
    std::filesystem::create_directory(directory);
    struct Case {
        std::string path;
        std::string kind;
    };
    const std::vector<Case> cases = {
        {fifo, "a FIFO"},
        {"/dev/null", "a character device"},
        {"/dev/zero", "a character device"},
        {directory, "a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as the text a missing exception would give, so a read that raises nothing fails
        // the EXPECT_EQ below with that text shown.
        std::string message = "no exception";
        // The read runs inside finishesWithoutAWriter, whose result says whether it returned while
        // nobody had the FIFO open for writing; opening a FIFO for reading alone waits for a
        // writer.
        const bool finished = test::finishesWithoutAWriter(c.path, [&] {
            try {
                readAliasFile(c.path);
            } catch (const EDBEngineError& e) {
                message = e.Message();
            }
        });
        EXPECT_TRUE(finished) << "blocked until the FIFO got a writer";
        EXPECT_EQ(message, "The alias file \"" + c.path + "\" is " + c.kind + ", not a regular file.");
    }
}

TEST(AliasFileRead, FileWithoutReadPermissionRaises) {
    // A process with effective user id 0 passes permission checks, so the read would succeed and
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    const TempDir dir;
    const std::string path = dir.write("locked.ini", "[A]\n");
    // perms::none clears every permission bit, the owner's read bit included.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    try {
        readAliasFile(path);
        ADD_FAILURE() << "no exception";
    } catch (const EDBEngineError& e) {
        EXPECT_NE(e.Message().find("Permission denied"), std::string::npos) << e.Message();
    }
}

} // namespace
} // namespace molk
