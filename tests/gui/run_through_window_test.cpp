// The update as a user runs it: the list chosen with the mouse, START clicked or pressed
// with Enter, the real message boxes read and answered, and the window closed.

#include "bad_databases.h"
#include "box_answerer.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace molk::test {
namespace {

using Strings = std::vector<std::string>;

std::string aliasFor(const std::string& name, const std::string& database) {
    return "[" + name + "]\nTYPE=INTRBASE\nSERVER NAME=" + database + "\nUSER NAME=vemt\n";
}

std::string otherAttachments(const std::string& database) {
    return column(database, "SELECT COUNT(*) FROM MON$ATTACHMENTS "
                            "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0")
        .at(0);
}

class RunThroughWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        setBoxHook(nullptr); // the real boxes, answered by `answerer`
    }

    void open(const std::string& aliasFile) {
        makeWindow(aliasFile);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Drops the list down and clicks the entry.
    void pick(const QString& alias) {
        auto& list = *window->cmbAlias;
        const int row = list.findText(alias);
        ASSERT_GE(row, 0);
        list.showPopup();
        QAbstractItemView* view = list.view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        // A release right after the list opened belongs to the press that opened it.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        ASSERT_FALSE(view->window()->isVisible());
        ASSERT_EQ(list.currentText(), alias);
    }

    void clickStart() { QTest::mouseClick(window->bbStart, Qt::LeftButton); }

    void expectToolBoxes(const std::vector<QString>& texts) {
        EXPECT_EQ(answerer.texts(), texts);
        for (const SeenBox& box : answerer.seen()) {
            EXPECT_EQ(box.caption, ApplicationTitle());
            EXPECT_EQ(box.buttons, QMessageBox::Ok);
        }
    }

    BoxAnswerer answerer;
};

TEST_F(RunThroughWindow, UpdatesTheChosenDatabase) {
    const std::string db = freshSampleDb("gui-run").string();
    open(aliasFor("MOLK", db) + aliasFor("ARCHIWUM", "/nowhere/archiwum.fdb"));
    pick(QStringLiteral("MOLK"));
    clickStart();
    expectToolBoxes({QStringLiteral("Modyfikacja bazy danych zakończyła się sukcesem.")});
    EXPECT_EQ(window->ProgressBar->Position(), 0);
    EXPECT_FALSE(window->IBDB->Connected());

    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 AND Id < 8000"), Strings{"21"});
    EXPECT_TRUE(hasColumn(db, "PMKLMZIM", "DOZWCZAS"));
    EXPECT_TRUE(hasColumn(db, "PMIKRZP", "V10"));
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNewOchrOs WHERE ParamOchr LIKE '%#%'"), Strings{"0"});

    // The second press finds the update in place; its message ends in a line break (LF CR),
    // which the box shows as one.
    clickStart();
    expectToolBoxes({QStringLiteral("Modyfikacja bazy danych zakończyła się sukcesem."),
                     QStringLiteral("Baza nie wymaga modyfikacji.\n")});
}

TEST_F(RunThroughWindow, AliasNamesWorkInEitherEncoding) {
    const std::string db = freshSampleDb("gui-encoding").string();
    // "Baza główna" saved in Windows-1250 (ł 0xB3, ó 0xF3), "Zażółć" in UTF-8.
    open(aliasFor("Baza g\xB3\xF3wna", db) + aliasFor("Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", db));
    ASSERT_EQ(window->cmbAlias->count(), 2);
    EXPECT_EQ(window->cmbAlias->itemText(0), QStringLiteral("Baza główna"));
    EXPECT_EQ(window->cmbAlias->itemText(1), QStringLiteral("Zażółć"));

    pick(QStringLiteral("Baza główna"));
    clickStart();
    pick(QStringLiteral("Zażółć"));
    clickStart();
    expectToolBoxes({QStringLiteral("Modyfikacja bazy danych zakończyła się sukcesem."),
                     QStringLiteral("Baza nie wymaga modyfikacji.\n")});
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 AND Id < 8000"), Strings{"21"});
}

TEST_F(RunThroughWindow, EnterOnTheFocusedStartRunsIt) {
    open("");
    ASSERT_EQ(QApplication::focusWidget(), window->bbStart);
    QTest::keyClick(window->bbStart, Qt::Key_Return);
    expectToolBoxes({QStringLiteral("Wybierz bazę danych.")});
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::NoIcon);
}

TEST_F(RunThroughWindow, LineBreaksOfAMessageShowAsLineBreaks) {
    const std::string db = freshSampleDb("gui-busy").string();
    open(aliasFor("MOLK", db));
    TIBDatabase someoneElse;
    someoneElse.Params().SetValue("user_name", "vemt");
    someoneElse.SetDatabaseName(db);
    someoneElse.Open();
    pick(QStringLiteral("MOLK"));
    clickStart();
    expectToolBoxes({QStringLiteral("Brak możliwości modyfikacji bazy danych\n"
                                    "Do bazy podłączonych jest 1 użytkownik(ów) !!!")});
}

TEST_F(RunThroughWindow, ClosingCommitsTheOpenTransactionAndDisconnects) {
    const std::string db = makeDatabase(bad::kWrongTag, "gui-close").string();
    open(aliasFor("MOLK", db));
    pick(QStringLiteral("MOLK"));
    clickStart();
    expectToolBoxes({QStringLiteral("Nieodpowiednia wersja bazy danych")});
    // That run leaves its connection open, with the transaction of its checks.
    ASSERT_TRUE(window->IBDB->Connected());
    ASSERT_TRUE(window->IBTrans->InTransaction());
    window->IBQry->SetSQL("UPDATE ADOSTEP SET Blokada = 7");
    window->IBQry->ExecSQL();
    ASSERT_EQ(otherAttachments(db), "1");

    window->close();
    EXPECT_FALSE(window->isVisible());
    window.reset(); // what the program does once its loop has ended
    EXPECT_EQ(otherAttachments(db), "0");
    EXPECT_EQ(column(db, "SELECT Blokada FROM ADOSTEP"), Strings{"7"});
}

} // namespace
} // namespace molk::test
