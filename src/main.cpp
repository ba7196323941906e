// The program: the platform, the one window, the message loop.

#include "alias/session.h"
#include "app/Unit1.h"
#include "app/login_settings.h"
#include "widgets/application.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    std::unique_ptr<molk::TfrmMain> frmMain;
    try {
        frmMain = std::make_unique<molk::TfrmMain>(molk::LoginSettings::load(), molk::Session());
    } catch (const std::exception& e) {
        // Without its window the tool cannot run at all.
        molk::ShowLastResortReport(e);
        return 1;
    }
    frmMain->show();
    application.exec();
    frmMain.reset();
    return 0;
}
