// The login settings file: where it is looked for, and its values read exactly as written.

#include "alias_test_files.h"
#include "app/login_settings.h"
#include "blocking_open_guard.h"
#include "captured_stderr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

// Readable failures: the text, not its UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace molk {
namespace {

using test::ScopedEnvironment;
using test::TempDir;

// What LoginSettings gives for a key no file sets, as the "no keys" case shows.
const QString kDefaultUser = QStringLiteral("vemt");
const QString kDefaultPassword = QStringLiteral("tupe");

TEST(LoginFile, ValuesAreTakenVerbatimAfterTheFirstEquals) {
    const TempDir dir;
    struct Case {
        const char* title;
        std::string text;
        QString userName, password;
    };
    // Each value is everything after the key's first '=' up to the line end, blanks, quotes, ';',
    // '#' and later '=' included; only a trailing CR is removed. Blanks around the key and the
    // section name are dropped, names match in any letter case, the first of a repeated key wins,
    // and keys outside [Login] are ignored. The Windows-1250 case must yield the same text as the
    // UTF-8 case before it, followed by " ;".
    const std::vector<Case> cases = {
        {"semicolon", "[Login]\nPassword=tu;pe\n", kDefaultUser, QStringLiteral("tu;pe")},
        {"comma", "[Login]\nPassword=tu,pe\n", kDefaultUser, QStringLiteral("tu,pe")},
        {"backslash", "[Login]\nPassword=tu\\pe\n", kDefaultUser, QStringLiteral("tu\\pe")},
        {"double quotes", "[Login]\nPassword=\"tupe\"\n", kDefaultUser, QStringLiteral("\"tupe\"")},
        {"single quotes", "[Login]\nPassword='tu pe'\n", kDefaultUser, QStringLiteral("'tu pe'")},
        {"hash and semicolon first", "[Login]\nPassword=#;tupe\n", kDefaultUser, QStringLiteral("#;tupe")},
        {"equals signs", "[Login]\nPassword==tu=pe=\n", kDefaultUser, QStringLiteral("=tu=pe=")},
        {"outer blanks", "[Login]\nPassword= \ttu pe \n", kDefaultUser, QStringLiteral(" \ttu pe ")},
        {"non-ASCII letters",
         "[Login]\nUserName=\xC5\xBC\x62\x69\x6B\nPassword=za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\n",
         QString::fromUtf8("\xC5\xBC\x62\x69\x6B"), QString::fromUtf8("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87")},
        {"a file saved in Windows-1250", "[Login]\nPassword=za\xBF\xF3\xB3\xE6 ;\n", kDefaultUser,
         QString::fromUtf8("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 ;")},
        {"CR LF line ends", "[Login]\r\nUserName=sysop\r\nPassword=tu;pe \r\n", QStringLiteral("sysop"),
         QStringLiteral("tu;pe ")},
        {"user name as written too", "[Login]\nUserName= vemt;x\n", QStringLiteral(" vemt;x"),
         kDefaultPassword},
        {"empty value", "[Login]\nPassword=\n", kDefaultUser, QString()},
        {"no final line break", "[Login]\nPassword=tu;pe", kDefaultUser, QStringLiteral("tu;pe")},
        {"byte order mark", "\xEF\xBB\xBF[Login]\nPassword=x\n", kDefaultUser, QStringLiteral("x")},
        {"blanks around the key and the section", "  [ Login ]\n  Password\t=x\n", kDefaultUser,
         QStringLiteral("x")},
        {"names in another letter case", "[LOGIN]\npassword=x\nUSERNAME=y\n", QStringLiteral("y"),
         QStringLiteral("x")},
        {"the first of a repeated key", "[Login]\nPassword=first\nPassword=second\n", kDefaultUser,
         QStringLiteral("first")},
        {"comments and other sections", "; c\n# c\n[Other]\nPassword=no\n[Login]\n;Password=no\nPassword=x\n",
         kDefaultUser, QStringLiteral("x")},
        {"a key outside any section", "Password=no\n", kDefaultUser, kDefaultPassword},
        {"no keys", "[Login]\n", kDefaultUser, kDefaultPassword},
    };
    // A new file per case, so no case reads what another wrote.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string path = dir.write("login-" + std::to_string(++n) + ".ini", c.text);
        const LoginSettings login = LoginSettings::loadFrom(QString::fromStdString(path));
        EXPECT_EQ(login.userName, c.userName);
        EXPECT_EQ(login.password, c.password);
    }
}

// The places, as an administrator sets them up: the system's file for every user of the machine,
// the user's own file over it key by key.
class LoginFilePlaces : public ::testing::Test {
protected:
    // Members initialise in order, so the paths are known before the ScopedEnvironment members
    // point HOME, XDG_CONFIG_HOME and XDG_CONFIG_DIRS at them; the variables are restored when the
    // test ends, and sys1 is searched before sys2.
    TempDir dir;
    std::string userConfig = (dir.path() / "home" / ".config").string();
    std::string sys1 = (dir.path() / "sys1").string();
    std::string sys2 = (dir.path() / "sys2").string();
    ScopedEnvironment home{"HOME", (dir.path() / "home").string()};
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", userConfig};
    ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", sys1 + ":" + sys2};
};

TEST_F(LoginFilePlaces, SystemFileIsHonouredAndTheUserFileOverridesItKeyByKey) {
    dir.write("sys2/molk/molkupd.ini", "[Login]\nUserName=sys2user\nPassword=sys2pass\n");
    // Only sys2 has a file yet, so both values come from it.
    LoginSettings login = LoginSettings::load();
    EXPECT_EQ(login.userName, QStringLiteral("sys2user"));
    EXPECT_EQ(login.password, QStringLiteral("sys2pass"));

    // An earlier system folder wins, key by key.
    dir.write("sys1/molk/molkupd.ini", "[Login]\nPassword=sys1pass\n");
    // sys1 comes first in XDG_CONFIG_DIRS, so its Password wins while UserName, which it lacks,
    // still comes from sys2.
    login = LoginSettings::load();
    EXPECT_EQ(login.userName, QStringLiteral("sys2user"));
    EXPECT_EQ(login.password, QStringLiteral("sys1pass"));

    // The user's file wins over both, for the keys it has.
    dir.write("home/.config/molk/molkupd.ini", "[Login]\nUserName=own\n");
    login = LoginSettings::load();
    EXPECT_EQ(login.userName, QStringLiteral("own"));
    EXPECT_EQ(login.password, QStringLiteral("sys1pass"));

    // Rewriting the user's file drops its UserName, which falls back to sys2's; its empty Password
    // still counts as set and overrides sys1pass.
    dir.write("home/.config/molk/molkupd.ini", "[Login]\nPassword=\n");
    login = LoginSettings::load();
    EXPECT_EQ(login.userName, QStringLiteral("sys2user"));
    EXPECT_EQ(login.password, QString());
}

TEST_F(LoginFilePlaces, WithoutAnyFileTheDefaultsStand) {
    // Nothing may be written to stderr when simply no file exists.
    test::CapturedStderr err;
    const LoginSettings login = LoginSettings::load();
    EXPECT_EQ(login.userName, kDefaultUser);
    EXPECT_EQ(login.password, kDefaultPassword);
    EXPECT_EQ(err.take(), "");
}

// A FIFO where the login file is looked for held the program in open() for good, before its
// window appeared. Anything but a regular file is passed over with one line on stderr.
TEST_F(LoginFilePlaces, AnythingButARegularFileIsIgnoredWithOneLineOnStderr) {
    const std::string userFile = userConfig + "/molk/molkupd.ini";
    std::filesystem::create_directories(userConfig + "/molk");
    ASSERT_EQ(::mkfifo(userFile.c_str(), 0600), 0);
    const std::string sysFile = sys1 + "/molk/molkupd.ini";
    // create_directories makes the whole path a directory, so the system file's name is taken by a
    // directory.
    std::filesystem::create_directories(sysFile);

    test::CapturedStderr err;
    LoginSettings login;
    // Values other than the defaults, so the checks below show that load replaced them.
    login.userName = login.password = QStringLiteral("unset");
    // load runs inside finishesWithoutAWriter because opening the FIFO for reading would wait for
    // a writer.
    EXPECT_TRUE(test::finishesWithoutAWriter(userFile, [&] { login = LoginSettings::load(); }))
        << "blocked until the FIFO got a writer";
    EXPECT_EQ(login.userName, kDefaultUser);
    EXPECT_EQ(login.password, kDefaultPassword);
    // One line for each unusable place, in search order: the user's file first, then the system
    // one; sys2, with nothing there, adds none.
    EXPECT_EQ(
        test::linesStartingWith(err.take(), ""),
        (std::vector<std::string>{
            "molkupd: the login file \"" + userFile + "\" is a FIFO, not a regular file; it is ignored",
            "molkupd: the login file \"" + sysFile + "\" is a directory, not a regular file; it is ignored",
        }));
}

} // namespace
} // namespace molk
