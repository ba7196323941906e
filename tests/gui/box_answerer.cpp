/*
 * Answers message boxes from a QTimer that fires every 10 ms. A modal box runs its own event loop,
 * so the timer still fires while the code under test waits in that box, and answer() records the
 * box and closes it.
 */
#include "box_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace molk::test {

BoxAnswerer::BoxAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start();
}

void BoxAnswerer::answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    // Clearing first means a box that copies nothing records an empty copied text rather than an
    // older clipboard's.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    seen_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     QGuiApplication::clipboard()->text()});
    // button() gives null when the box has no OK button.
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (ok != nullptr)
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        box->reject(); // not a box of the tool's kind: close it so that the test cannot hang
}

std::vector<QString> BoxAnswerer::texts() const {
    std::vector<QString> result;
    for (const SeenBox& box : seen_)
        result.push_back(box.text);
    return result;
}

} // namespace molk::test
