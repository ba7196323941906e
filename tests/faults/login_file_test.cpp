// The login settings file: read although anyone may read it, and its password never shown,
// also when the server turns it down.

#include "fault_support.h"
#include "private_server.h"

#include <QSettings>

namespace molk::test {
namespace {

namespace fs = std::filesystem;

class LoginFile : public WindowTest {};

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
        const fs::path file = tempDir() / (std::string(c.name) + ".ini");
        {
            QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Login/UserName"), QStringLiteral("vemt"));
            settings.setValue(QStringLiteral("Login/Password"), QString::fromUtf8(c.password));
        }
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
        const LoginSettings login = LoginSettings::loadFrom(QString::fromStdString(file.string()));
        EXPECT_EQ(login.userName, QStringLiteral("vemt"));
        EXPECT_EQ(login.password, QString::fromUtf8(c.password));

        const fs::path db = freshSampleDb(c.name);
        const Digest before = wholeDigest(server.path(db));
        boxes.clear();
        makeWindowFor(server.path(db), login);
        pressStart();
        ASSERT_EQ(boxes.size(), 1u) << describe(boxes);
        EXPECT_EQ(boxes[0].text, c.accepted ? kSuccessText : kNoConnectionText);
        for (const Box& box : boxes) {
            EXPECT_EQ(box.text.indexOf(login.password), -1);
            EXPECT_EQ(box.caption.indexOf(login.password), -1);
        }
        if (!c.accepted) {
            EXPECT_EQ(differences(wholeDigest(server.path(db)), before), "");
        }
    }
}

} // namespace
} // namespace molk::test
