#pragma once
// Answers the real message boxes of the code under test as a user would.

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <vector>

namespace molk::test {

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QString copied; // what Ctrl+C on the box put on the clipboard
};

// While it lives, watches for a modal message box, notes what it shows, copies it with
// Ctrl+C and clicks its OK button. Boxes run their own event loop, so the watching goes on inside a handler
// that shows one.
class BoxAnswerer {
public:
    BoxAnswerer();
    const std::vector<SeenBox>& seen() const noexcept { return seen_; }
    std::vector<QString> texts() const;

private:
    void answer();

    QTimer timer_;
    std::vector<SeenBox> seen_;
};

} // namespace molk::test
