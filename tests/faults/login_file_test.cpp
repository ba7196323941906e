// The login settings file through the whole window and a real server: every password reaches
// the server exactly as written in the file, and is never shown or written anywhere.

#include "captured_stderr.h"
#include "fault_support.h"
#include "harness/attachment.h"
#include "private_server.h"

#include <fstream>

namespace molk::test {
namespace {

namespace fs = std::filesystem;

class LoginFile : public WindowTest {
protected:
    // Writes the file byte for byte, as an administrator's editor would.
    fs::path writeLoginFile(const std::string& name, const std::string& text) {
        const fs::path file = tempDir() / (name + ".ini");
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    struct Outcome {
        std::vector<QString> texts; // the boxes'
        std::string written;        // on stderr
    };

    // Runs START on `db` with `login`, and checks that neither the boxes nor stderr hold the
    // password.
    Outcome runWith(const std::string& db, const LoginSettings& login, const std::string& password) {
        boxes.clear();
        makeWindowFor(db, login);
        CapturedStderr err;
        pressStart();
        const std::string written = err.take();
        EXPECT_EQ(written.find(password), std::string::npos) << written;
        for (const Box& box : boxes) {
            EXPECT_EQ(box.text.indexOf(QString::fromStdString(password)), -1);
            EXPECT_EQ(box.caption.indexOf(QString::fromStdString(password)), -1);
        }
        window.reset();
        return {texts(), written};
    }
};

// VEMT changes its own password through the server. The server keeps it as UTF-8, the form in
// which the client library hands it every password. (isql-fb is no help here: it drops the quotes around
// a password given on its command line.)
void changePassword(const PrivateServer& server, const std::string& from, const std::string& to) {
    std::string quoted;
    for (const char c : to)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    harness::Attachment a(server.path(freshEmptyDb("password-change")), from);
    // The server turns the statement's text into UTF-8 from the connection's character set.
    a.db.Params().SetValue("lc_ctype", "UTF8");
    a.db.Open();
    a.query.SetSQL("ALTER USER VEMT PASSWORD '" + quoted + "'");
    a.query.ExecSQL();
    a.trans.Commit();
    a.db.Close();
}

TEST_F(LoginFile, EveryPasswordReachesTheServerAsWritten) {
    PrivateServer server;
    const struct {
        const char* name;
        std::string password;
        const char* lineEnd;
    } cases[] = {
        {"semicolon", "tu;pe", "\n"},
        {"comma", "tu,pe", "\n"},
        {"backslash", "tu\\pe", "\n"},
        {"double_quotes", "\"tupe\"", "\n"},
        {"single_quotes", "'tu'pe'", "\n"},
        {"hash_first", "#tupe", "\n"},
        {"equals", "=tu=pe", "\n"},
        {"outer_blanks", "  tu pe ", "\n"},
        {"polish_letters", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85", "\n"},
        {"all_at_once_crlf",
         " ;,\\\"'#=\xC5\x81\xC3\xB3"
         "d\xC5\xBA ",
         "\r\n"},
    };
    std::string current = "tupe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changePassword(server, current, c.password);
        current = c.password;
        const fs::path file = writeLoginFile(c.name, std::string("[Login]") + c.lineEnd + "UserName=vemt" +
                                                         c.lineEnd + "Password=" + c.password + c.lineEnd);
        const LoginSettings login = LoginSettings::loadFrom(QString::fromStdString(file.string()));
        EXPECT_EQ(runWith(server.path(freshSampleDb(c.name)), login, c.password).texts,
                  std::vector<QString>{kSuccessText});
    }
}

TEST_F(LoginFile, WorldReadableFileIsUsedAndItsPasswordIsNeverShown) {
    PrivateServer server;
    const struct {
        const char* name;
        std::string password;
        bool accepted;
    } cases[] = {
        {"right", "tupe", true},
        {"wrong", "Z\xC5\x82ote-has\xC5\x82o;#'\"=42", false},
        {"too_long_to_send", std::string(300, 'k') + "sekret", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = writeLoginFile(c.name, "[Login]\nUserName=vemt\nPassword=" + c.password + "\n");
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
        const LoginSettings login = LoginSettings::loadFrom(QString::fromStdString(file.string()));
        EXPECT_EQ(login.userName, QStringLiteral("vemt"));
        EXPECT_EQ(login.password, QString::fromUtf8(c.password));

        const fs::path db = freshSampleDb(c.name);
        const Digest before = wholeDigest(server.path(db));
        const Outcome run = runWith(server.path(db), login, c.password);
        ASSERT_EQ(boxes.size(), 1u) << describe(boxes);
        EXPECT_EQ(run.texts[0], c.accepted ? kSuccessText : kNoConnectionText);
        // A refusal says why on stderr (never with the password, as runWith checks).
        EXPECT_EQ(linesStartingWith(run.written, "molkupd: ").size(), c.accepted ? 0u : 1u) << run.written;
        if (!c.accepted) {
            EXPECT_EQ(differences(wholeDigest(server.path(db)), before), "");
        }
    }
}

} // namespace
} // namespace molk::test
