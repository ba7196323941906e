// A key held down: the keyboard repeats it, and the repeats must neither press START again nor
// close the box that shows the outcome. A deliberate second press still does both.

#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace molk::test {
namespace {

using Strings = std::vector<std::string>;

QString keyText(Qt::Key key) {
    switch (key) {
    case Qt::Key_Space:
        return QStringLiteral(" ");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    default:
        return QStringLiteral("\r");
    }
}

// The keyboard's clock, in milliseconds; each step is a moment a person can tell apart.
quint64 keyboardClock = 1'000'000;
quint64 later() {
    return keyboardClock += 40;
}

// One key event as the keyboard delivers it: to the window that has the focus, if any.
void keyEvent(QEvent::Type type, Qt::Key key, bool autoRepeat, quint64 time) {
    QWindow* target = QGuiApplication::focusWindow();
    if (target == nullptr)
        return;
    QKeyEvent event(type, key, Qt::NoModifier, keyText(key), autoRepeat);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(target, &event);
}

// What a key held after its first press sends, as X11 does: a release and a press at one
// moment for each repeat, then the real release. The platform marks a pair as repeated only
// when it finds both events waiting together, so some pairs come unmarked.
void repeatsAndRelease(Qt::Key key) {
    for (const bool marked : {true, true, false, true, false, false}) {
        const quint64 time = later();
        keyEvent(QEvent::KeyRelease, key, marked, time);
        keyEvent(QEvent::KeyPress, key, marked, time);
    }
    keyEvent(QEvent::KeyRelease, key, false, later());
}

void press(Qt::Key key) {
    keyEvent(QEvent::KeyPress, key, false, later());
    keyEvent(QEvent::KeyRelease, key, false, later());
}

// Watches for the tool's message boxes; the n-th box gets the n-th script, the others their OK
// button clicked. Each look is a timer of its own, so that boxes shown while a script runs
// are looked at too.
class ScriptedBoxes {
public:
    using Script = std::function<void(QMessageBox&)>;
    explicit ScriptedBoxes(std::vector<Script> scripts) : scripts_(std::move(scripts)) { lookSoon(); }
    ~ScriptedBoxes() { *alive_ = false; }
    const std::vector<QString>& texts() const { return texts_; }

private:
    void lookSoon() {
        QTimer::singleShot(10, [this, alive = alive_] {
            if (*alive)
                look();
        });
    }
    void look() {
        lookSoon();
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("molkSeen").toBool())
            return;
        box->setProperty("molkSeen", true);
        texts_.push_back(box->text());
        const std::size_t n = texts_.size() - 1;
        if (n < scripts_.size() && scripts_[n])
            scripts_[n](*box);
        else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    std::vector<Script> scripts_;
    std::vector<QString> texts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::vector<std::string> utf8(const std::vector<QString>& texts) {
    std::vector<std::string> result;
    for (const QString& text : texts)
        result.push_back(text.toStdString());
    return result;
}

const QString kSuccess = QStringLiteral("Modyfikacja bazy danych zakończyła się sukcesem.");
const QString kNoChange = QStringLiteral("Baza nie wymaga modyfikacji.\n");

class HeldKey : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        setBoxHook(nullptr); // the real boxes
    }
};

TEST_F(HeldKey, RepeatsNeitherCloseABoxNorPressItsButton) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        bool shownAfterRepeats = false;
        bool closedByPress = false;
        ScriptedBoxes boxes({[&](QMessageBox& box) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
            repeatsAndRelease(key);
            QTest::qWait(20);
            shownAfterRepeats = box.isVisible();
            if (!shownAfterRepeats)
                return;
            press(key);
            QTest::qWait(20);
            closedByPress = !box.isVisible();
            if (!closedByPress)
                box.button(QMessageBox::Ok)->click();
        }});
        ShowMessage(QStringLiteral("Wybierz bazę danych."));
        EXPECT_TRUE(shownAfterRepeats);
        EXPECT_TRUE(closedByPress);
        EXPECT_EQ(boxes.texts().size(), 1u);
    }
}

TEST_F(HeldKey, EnterHeldOnStartLeavesTheOutcomeOnScreen) {
    const std::string db = freshSampleDb("held-enter").string();
    makeWindow("[MOLK]\nTYPE=INTRBASE\nSERVER NAME=" + db + "\nUSER NAME=vemt\n");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    chooseAlias(QStringLiteral("MOLK"));
    window->bbStart->setFocus();

    bool shownAfterRepeats = false;
    ScriptedBoxes boxes({[&](QMessageBox& box) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        repeatsAndRelease(Qt::Key_Return);
        QTest::qWait(20);
        shownAfterRepeats = box.isVisible();
        if (shownAfterRepeats)
            press(Qt::Key_Return); // read, then closed on purpose
    }});
    keyEvent(QEvent::KeyPress, Qt::Key_Return, false, later()); // runs the update; its box: above
    EXPECT_TRUE(shownAfterRepeats);
    EXPECT_EQ(utf8(boxes.texts()), utf8({kSuccess}));

    // Enter still held after the box closed: START is not pressed again. (The box has no
    // owner window; on a desktop the window manager gives the focus back.)
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_EQ(QApplication::focusWidget(), window->bbStart);
    repeatsAndRelease(Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(utf8(boxes.texts()), utf8({kSuccess}));

    // A deliberate second press runs it.
    press(Qt::Key_Return);
    EXPECT_EQ(utf8(boxes.texts()), utf8({kSuccess, kNoChange}));
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 AND Id < 8000"), Strings{"21"});
}

} // namespace
} // namespace molk::test
