// The program: the platform, the one window, the message loop.

#include "alias/session.h"
#include "app/Unit1.h"
#include "app/end_on_signals.h"
#include "app/login_settings.h"
#include "widgets/application.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int, char* argv[]) {
    // First, before any thread starts.
    molk::EndOnSignals endOnSignals;
    // The tool takes nothing from its command line, not even the platform's own options.
    char fallbackName[] = "molkupd";
    char* programOnly[] = {argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    int argumentCount = 1;
    QApplication application(argumentCount, programOnly);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    // Desktops and Wayland compositors match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("molkupd"));

    std::unique_ptr<molk::TfrmMain> frmMain;
    try {
        frmMain = std::make_unique<molk::TfrmMain>(molk::LoginSettings::load(), molk::Session());
    } catch (const std::exception& e) {
        // Without its window the tool cannot run at all.
        molk::showLastResortReport(e);
        endOnSignals.finish();
        return 1;
    }
    frmMain->show();
    application.exec();
    // The window goes first: closing it commits an active transaction and closes the connection.
    frmMain.reset();
    endOnSignals.finish();
    return 0;
}
