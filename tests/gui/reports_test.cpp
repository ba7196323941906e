// The application title, the default exception report and the last-resort report, shown in
// real boxes.

#include "box_answerer.h"
#include "db/client_library.h"
#include "db/ib.h"
#include "db/ib_error.h"
#include "test_support.h"
#include "widgets/application.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace molk::test {
namespace {

namespace fs = std::filesystem;

struct TitleCase {
    const char* path;
    const char* title;
};

TEST(ApplicationTitle, IsTheExecutablesNameCutAtTheFirstDotAndLowered) {
    for (const TitleCase& c : {
             TitleCase{"/usr/bin/molkupd", "molkupd"}, // the first character keeps its case
             TitleCase{"MOLKUPD", "Molkupd"},
             TitleCase{"mOLKUPD", "molkupd"},
             TitleCase{"/opt/molk/MolkUpd.exe", "Molkupd"},
             TitleCase{"/opt/Molk.d/MOLKUPD", "Molkupd"}, // a dot in a folder counts for nothing
             TitleCase{"Molk.Upd.bin", "Molk"},
             TitleCase{"ŁÓDŹ_UPD", "Łódź_upd"},
             TitleCase{"x", "x"},
             TitleCase{".molkupd", ""},
         }) {
        EXPECT_EQ(titleFromExecutable(QString::fromUtf8(c.path)), QString::fromUtf8(c.title)) << c.path;
    }
    EXPECT_EQ(ApplicationTitle(), titleFromExecutable(QCoreApplication::applicationFilePath()));
}

struct DotCase {
    const char* message;
    const char* report;     // the default exception report's text
    const char* lastResort; // the message line of the last-resort report
};

// The default report adds "." when the last character sorts after "."; the last-resort report
// whenever the text does not already end with one.
const DotCase kDotCases[] = {
    {"abc", "abc.", "abc."},          {"abc.", "abc.", "abc."},   {"", "", ""},
    {"abc!", "abc!", "abc!."},        {"abc)", "abc)", "abc)."},  {"abc ", "abc ", "abc ."},
    {"abc,", "abc,", "abc,."},        {"abc-", "abc-", "abc-."},  {"abc/", "abc/.", "abc/."},
    {"abc0", "abc0.", "abc0."},       {"abc:", "abc:.", "abc:."}, {"bazą", "bazą.", "bazą."},
    {"1\n\r2", "1\n\r2.", "1\n\r2."},
};

TEST(ExceptionReports, CloseTheMessageWithADotByTheirOwnRule) {
    for (const DotCase& c : kDotCases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(withClosingDot(QString::fromUtf8(c.message)), QString::fromUtf8(c.report));
        const QString text = lastResortText(Exception(c.message));
        const QString line = text.section(QStringLiteral("\r\n"), 1, 1);
        EXPECT_EQ(line, QString::fromUtf8(c.lastResort));
    }
}

TEST(ExceptionReports, AnExceptionLeavingAHandlerIsShownAndTheLoopGoesOn) {
    BoxAnswerer answerer;
    runHandler([] { throw Exception("Nie można otworzyć pliku"); });
    runHandler([] { throw std::runtime_error("disk full!"); });
    ASSERT_EQ(answerer.seen().size(), 2u);
    for (const SeenBox& box : answerer.seen()) {
        EXPECT_EQ(box.caption, ApplicationTitle());
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }
    EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Nie można otworzyć pliku."));
    EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("disk full!"));
}

TEST(ExceptionReports, TheReportsLoopEndsAndTheApplicationsLoopGoesOn) {
    // As in the program: the handler runs from the application's own loop. A later event must
    // reach that loop itself, after the handler has returned, and the loop must end when asked;
    // a report that left its loop running would receive the event a level deeper.
    QWidget mainWindow; // closing the box must not close the last window: that ends the loop too
    mainWindow.show();
    BoxAnswerer answerer;
    bool handlerReturned = false;
    int levelAfterwards = -1;
    bool returnedBeforeAfterwards = false;
    QTimer::singleShot(0, [&] {
        runHandler([] { throw Exception("Nie można otworzyć pliku"); });
        handlerReturned = true;
    });
    // Fires once the box has been answered (the answerer looks every 10 ms).
    QTimer::singleShot(300, [&] {
        levelAfterwards = QThread::currentThread()->loopLevel();
        returnedBeforeAfterwards = handlerReturned;
        QCoreApplication::exit(7);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    const int exitCode = QCoreApplication::exec();
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(answerer.texts(), std::vector<QString>{QStringLiteral("Nie można otworzyć pliku.")});
    EXPECT_TRUE(returnedBeforeAfterwards);
    EXPECT_EQ(levelAfterwards, 1) << "1 is the application's own loop";
    EXPECT_TRUE(handlerReturned);
}

// --- the client library cannot be loaded ------------------------------------------------------

// The report's first line names the class, this program and an 8-digit hexadecimal offset.
void expectLastResortReport(const QString& text, const char* className, const QString& message) {
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QRegularExpression firstLine(
        QStringLiteral("^Exception %1 in module %2 at [0-9A-F]{8}\\.\r\n")
            .arg(QString::fromLatin1(className), QRegularExpression::escape(module)));
    EXPECT_TRUE(firstLine.match(text).hasMatch()) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(" at 00000000."))) << "no raise point";
    EXPECT_EQ(text.section(QStringLiteral("\r\n"), 1), message + QStringLiteral("\r\n"))
        << text.toStdString();
}

fs::path fileWith(const std::string& folder, const std::string& content) {
    const fs::path dir = tempDir() / folder;
    fs::create_directories(dir);
    const fs::path file = dir / kClientLibraryName;
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

TEST(LastResortReport, NamesTheMissingClientLibrary) {
    for (const std::string& content : {std::string(), std::string("not a shared library\n")}) {
        const fs::path file = fileWith(content.empty() ? "empty" : "garbage", content);
        try {
            loadClientLibrary(file.string());
            FAIL() << "loaded " << file;
        } catch (const EIBClientError& e) {
            expectLastResortReport(
                lastResortText(e), "EIBClientError",
                QStringLiteral("InterBase library %1 not found in the path. Please install "
                               "InterBase to use this functionality.")
                    .arg(QString::fromStdString(file.string())));
        }
    }
}

TEST(LastResortReport, NamesTheMissingEntryPoint) {
    try {
        loadClientLibrary(MOLK_STUB_CLIENT_LIBRARY);
        FAIL() << "the stand-in library has no isc_attach_database";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 2);
        expectLastResortReport(
            lastResortText(e), "EOSError",
            QStringLiteral("System Error.  Code: 2.\r\n%1: undefined symbol: isc_attach_database.")
                .arg(QStringLiteral(MOLK_STUB_CLIENT_LIBRARY)));
    }
}

TEST(LastResortReport, IsAnApplicationErrorBox) {
    BoxAnswerer answerer;
    const EIBClientError e(
        "InterBase library libfbclient.so.2 not found in the path. Please install InterBase "
        "to use this functionality");
    showLastResortReport(e);
    ASSERT_EQ(answerer.seen().size(), 1u);
    const SeenBox& box = answerer.seen()[0];
    EXPECT_EQ(box.caption, QStringLiteral("Application Error"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    // CR LF reads as one line break.
    EXPECT_EQ(box.text, displayText(lastResortText(e)));
    EXPECT_EQ(box.text.count(u'\n'), 2);
    EXPECT_FALSE(box.text.contains(u'\r'));
    // Ctrl+C copies the box whole, for a report to the supplier.
    const QString rule = QStringLiteral("---------------------------\n");
    EXPECT_EQ(box.copied, rule + QStringLiteral("Application Error\n") + rule + box.text + u'\n' + rule +
                              QStringLiteral("OK   \n") + rule);
}

} // namespace
} // namespace molk::test
