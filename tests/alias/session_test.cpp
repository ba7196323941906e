/*
 * Checks TSession, which answers alias questions from one alias file, and locateAliasFile, which
 * picks that file from environment variables. Each GetAlias call replaces the given TStringList
 * rather than appending to it, and leaves it empty when it raises. A session reads its file on
 * first use; while reading fails every call raises and the next call tries again, but once a read
 * succeeds its aliases are kept even if the file changes. A session made without a path locates
 * the file on each attempt to start.
 */
#include "alias/session.h"
#include "alias_test_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace molk {
namespace {

using test::ScopedEnvironment;
using test::TempDir;

// The list's lines as a vector, so EXPECT_EQ compares and prints a whole list at once.
std::vector<std::string> linesOf(const TStringList& list) {
    return list.Lines();
}

// ZED before ALPHA tells file order from sorting; ALPHA has no TYPE line, and the leading comment
// line must not count as an alias.
const char* const kThreeAliases = "; aliases of the test\n"
                                  "[ZED]\n"
                                  "TYPE=INTRBASE\n"
                                  "SERVER NAME=/z.fdb\n"
                                  "USER NAME=vemt\n"
                                  "OPEN MODE=READ/WRITE\n"
                                  "[ALPHA]\n"
                                  "PATH=/a\n"
                                  "[MOLK]\n"
                                  "TYPE=INTRBASE\n"
                                  "SERVER NAME=/var/lib/molk/molk.fdb\n"
                                  "USER NAME=vemt\n";

// Members initialise in declaration order: dir is made first, then the file written into it, then
// the session on its path.
class SessionOnFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.write("aliases.ini", kThreeAliases);
    TSession session{path};
};

TEST_F(SessionOnFile, AliasNamesReplaceTheListInFileOrder) {
    TStringList names;
    // A stale entry shows that the names replace the list's contents instead of being added to
    // them.
    names.Add("stale");
    session.GetAliasNames(names);
    EXPECT_EQ(linesOf(names), (std::vector<std::string>{"ZED", "ALPHA", "MOLK"}));
}

TEST_F(SessionOnFile, AliasParamsReplaceTheListWithThatAliasLinesOnly) {
    TStringList params;
    params.Add("stale 1");
    params.Add("stale 2");
    session.GetAliasParams("ZED", params);
    EXPECT_EQ(linesOf(params),
              (std::vector<std::string>{"SERVER NAME=/z.fdb", "USER NAME=vemt", "OPEN MODE=READ/WRITE"}));

    // The same list reused for an alias with fewer lines, named in another letter case.
    session.GetAliasParams("molk", params);
    // ZED's three lines are gone and "molk" found MOLK, so lookup ignores letter case and the list
    // shrinks to the new alias's lines.
    ASSERT_EQ(linesOf(params),
              (std::vector<std::string>{"SERVER NAME=/var/lib/molk/molk.fdb", "USER NAME=vemt"}));
    EXPECT_EQ(params[0].substr(12), "/var/lib/molk/molk.fdb");
}

TEST_F(SessionOnFile, DriverNamesComeFromTypeAndAreEmptyWithoutIt) {
    EXPECT_EQ(session.GetAliasDriverName("ZED"), "INTRBASE");
    // ALPHA has no TYPE line, which gives an empty driver name instead of an error.
    EXPECT_EQ(session.GetAliasDriverName("ALPHA"), "");
    EXPECT_EQ(session.GetAliasDriverName("MOLK"), "INTRBASE");
}

TEST_F(SessionOnFile, UnknownAliasRaisesAndLeavesTheListEmpty) {
    TStringList params;
    params.Add("stale");
    try {
        session.GetAliasParams("NOPE", params);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "EDBEngineError");
        EXPECT_NE(e.Message().find("\"NOPE\""), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
    // The list is cleared even though the call raised, so no stale lines survive a failed lookup.
    EXPECT_EQ(params.Count(), 0);
    EXPECT_THROW(session.GetAliasDriverName("NOPE"), EDBEngineError);
    // ZE is a prefix of ZED; only a whole name matches.
    EXPECT_THROW(session.GetAliasDriverName("ZE"), EDBEngineError);
}

TEST(Session, StartsOnFirstUseRetriesAfterAFailureAndThenKeepsWhatItRead) {
    const TempDir dir;
    const std::string path = (dir.path() / "aliases.ini").string();
    // Nothing exists at this path yet, so each of the three calls below raises and the session
    // stays unstarted.
    TSession session(path);
    TStringList list;
    list.Add("stale");

    EXPECT_THROW(session.GetAliasNames(list), EDBEngineError);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(session.GetAliasParams("A", list), EDBEngineError);
    try {
        session.GetAliasDriverName("A");
        ADD_FAILURE() << "no exception";
    } catch (const EDBEngineError& e) {
        EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }

    dir.write("aliases.ini", "[A]\nTYPE=INTRBASE\n");
    session.GetAliasNames(list);
    EXPECT_EQ(linesOf(list), std::vector<std::string>{"A"});

    // Rewriting the file after a successful start changes nothing: the aliases read first are
    // kept.
    dir.write("aliases.ini", "[B]\n");
    session.GetAliasNames(list);
    EXPECT_EQ(linesOf(list), std::vector<std::string>{"A"});
}

// An empty file parses to no aliases, which is an answer, not a failure.
TEST(Session, EmptyFileHasNoAliasesAndNoError) {
    const TempDir dir;
    TSession session(dir.write("aliases.ini", ""));
    TStringList names;
    names.Add("stale");
    session.GetAliasNames(names);
    EXPECT_EQ(names.Count(), 0);
}

TEST(Session, SampleFileDescribesOneListableAliasAndOneOther) {
    // The sample alias file at the path MOLK_SAMPLE_ALIAS_FILE names.
    TSession session(MOLK_SAMPLE_ALIAS_FILE);
    TStringList names;
    session.GetAliasNames(names);
    ASSERT_EQ(linesOf(names), (std::vector<std::string>{"MOLK", "MOLK_ARCHIVE"}));

    TStringList params;
    session.GetAliasParams("MOLK", params);
    ASSERT_GE(params.Count(), 2);
    EXPECT_EQ(params[0].substr(0, 12), "SERVER NAME=");
    EXPECT_EQ(params[1], "USER NAME=vemt");
    EXPECT_EQ(session.GetAliasDriverName("MOLK"), "INTRBASE");
    // MOLK_ARCHIVE's driver name must not contain INTRBASE, whether it is empty or another TYPE.
    EXPECT_EQ(session.GetAliasDriverName("MOLK_ARCHIVE").find("INTRBASE"), std::string::npos);
}

// The location rule, with the variables that choose it.
class AliasFileLocation : public ::testing::Test {
protected:
    // Folders named with "empty" or "without-file" are never created; each of the others gets a
    // molk/aliases.ini (home under .config) whose single alias names its place.
    TempDir dir;
    std::string home = dir.path() / "home";
    std::string homeFile = dir.write("home/.config/molk/aliases.ini", "[H]\n");
    std::string xdg = dir.path() / "xdg";
    std::string xdgFile = dir.write("xdg/molk/aliases.ini", "[X]\n");
    std::string emptyXdg = dir.path() / "xdg-without-file";
    std::string emptyHome = dir.path() / "home-without-file";
    std::string sys1 = dir.path() / "sys1";
    std::string sys1File = dir.write("sys1/molk/aliases.ini", "[S1]\n");
    std::string sys2 = dir.path() / "sys2";
    std::string sys2File = dir.write("sys2/molk/aliases.ini", "[S2]\n");
    std::string emptySys = dir.path() / "sys-without-file";
};

TEST_F(AliasFileLocation, FollowsVariableThenUserFileThenSystemFiles) {
    const std::string system(kSystemAliasFile);
    struct Case {
        const char* title;
        std::optional<std::string> molkAliasFile, xdgConfigHome, homeDir, xdgConfigDirs;
        std::string expected;
    };
    // Fields follow the struct: MOLK_ALIAS_FILE, XDG_CONFIG_HOME, HOME, XDG_CONFIG_DIRS, expected
    // path; std::nullopt unsets a variable and "" sets it empty. An absolute XDG_CONFIG_HOME keeps
    // the search from looking under HOME, and XDG_CONFIG_DIRS is searched left to right skipping
    // empty and relative entries, so "::sys2:" plus sys1 gives sys1File.
    const std::vector<Case> cases = {
        {"variable wins, even for a missing file", "/nowhere/a.ini", xdg, home, sys1, "/nowhere/a.ini"},
        {"empty variable is ignored", "", xdg, home, sys1, xdgFile},
        {"XDG_CONFIG_HOME file", std::nullopt, xdg, home, sys1, xdgFile},
        {"XDG_CONFIG_HOME without the file: HOME is not consulted", std::nullopt, emptyXdg, home, emptySys,
         system},
        {"HOME/.config when XDG_CONFIG_HOME is unset", std::nullopt, std::nullopt, home, sys1, homeFile},
        {"HOME/.config when XDG_CONFIG_HOME is empty", std::nullopt, "", home, sys1, homeFile},
        {"HOME/.config when XDG_CONFIG_HOME is relative", std::nullopt, "xdg", home, sys1, homeFile},
        {"no user file, the system folders in order", std::nullopt, emptyXdg, home,
         emptySys + ":" + sys2 + ":" + sys1, sys2File},
        {"relative and empty system folders are skipped", std::nullopt, emptyXdg, home, "::sys2:" + sys1,
         sys1File},
        {"no user file and no system folder file", std::nullopt, std::nullopt, emptyHome, emptySys, system},
        {"no HOME", std::nullopt, std::nullopt, std::nullopt, sys1, sys1File},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // All four variables are set for each case and restored when the iteration ends, so no
        // case sees another's values.
        const ScopedEnvironment molk("MOLK_ALIAS_FILE", c.molkAliasFile);
        const ScopedEnvironment xdgVar("XDG_CONFIG_HOME", c.xdgConfigHome);
        const ScopedEnvironment homeVar("HOME", c.homeDir);
        const ScopedEnvironment dirsVar("XDG_CONFIG_DIRS", c.xdgConfigDirs);
        // The last place only counts when a file is there; this machine may have none.
        const std::string located = locateAliasFile();
        // locateAliasFile gives an empty string when even kSystemAliasFile is absent, so either
        // answer passes here.
        if (c.expected == system)
            EXPECT_TRUE(located == system || located.empty()) << located;
        else
            EXPECT_EQ(located, c.expected);
    }
}

// Without any alias file the report says where one may go: every place in the order searched,
// the variable first; the list stays empty.
TEST_F(AliasFileLocation, NoFileFoundNamesEveryPlaceSearched) {
    // A real system file would be found, and the exact message below would not come.
    if (std::filesystem::exists(kSystemAliasFile))
        GTEST_SKIP() << kSystemAliasFile << " exists on this machine";
    const ScopedEnvironment molk("MOLK_ALIAS_FILE", std::nullopt);
    const ScopedEnvironment xdgVar("XDG_CONFIG_HOME", emptyXdg);
    // The empty and the relative entry are skipped and left out of the message, which lists only
    // emptySys and emptyHome of these; with XDG_CONFIG_HOME set, nothing under HOME is consulted
    // or listed.
    const ScopedEnvironment dirsVar("XDG_CONFIG_DIRS", emptySys + "::relative:" + emptyHome);
    TSession session;
    TStringList names;
    names.Add("stale");
    try {
        session.GetAliasNames(names);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "EDBEngineError");
        EXPECT_EQ(e.Message(),
                  "No alias file found. Searched, in this order: $MOLK_ALIAS_FILE (not set), \"" + emptyXdg +
                      "/molk/aliases.ini\", \"" + emptySys + "/molk/aliases.ini\", \"" + emptyHome +
                      "/molk/aliases.ini\", \"" + std::string(kSystemAliasFile) + "\".");
    }
    EXPECT_EQ(names.Count(), 0);
}

TEST_F(AliasFileLocation, DefaultSessionLocatesTheFileEachTimeItTriesToStart) {
    const ScopedEnvironment xdgVar("XDG_CONFIG_HOME", xdg);
    TSession session;
    TStringList names;
    {
        // The variable wins even for a missing file, so this start fails; the inner scope then
        // restores the variable before the next start.
        const ScopedEnvironment molk("MOLK_ALIAS_FILE", (dir.path() / "missing.ini").string());
        EXPECT_THROW(session.GetAliasNames(names), EDBEngineError);
    }
    const ScopedEnvironment molk("MOLK_ALIAS_FILE", std::nullopt);
    // The second attempt locates the file anew and finds the XDG_CONFIG_HOME one, whose alias is
    // X.
    session.GetAliasNames(names);
    EXPECT_EQ(linesOf(names), std::vector<std::string>{"X"});
    EXPECT_EQ(session.AliasFile(), xdgFile);
}

} // namespace
} // namespace molk
