#include "widgets/controls.h"

#include <QTimer>

namespace molk {

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) { sinceDrawn_.start(); }

void TProgressBar::SetMax(int max) {
    setMaximum(max);
    if (position_ > max)
        SetPosition(max);
}

void TProgressBar::SetPosition(int position) {
    position_ = qBound(minimum(), position, maximum());
    show(position_);
}

void TProgressBar::show(int position) {
    catchUpPending_ = false;
    setValue(position);
    sinceDrawn_.restart();
}

void TProgressBar::StepIt() {
    const int span = maximum() - minimum();
    int next = position_ + step_;
    if (next > maximum())
        next = span > 0 ? minimum() + (next - minimum()) % span : minimum();
    if (next < minimum())
        next = minimum();
    position_ = next;
    if (sinceDrawn_.elapsed() >= kRepaintIntervalMs) {
        QElapsedTimer cost;
        cost.start();
        // setValue draws at once, without processing other events, when the change shows.
        show(position_);
        stepRepaintNs_ += cost.nsecsElapsed();
        ++stepRepaints_;
    } else {
        catchUpLater();
    }
}

void TProgressBar::catchUpLater() {
    if (catchUpPending_)
        return;
    catchUpPending_ = true;
    // Runs once the event loop gets control again (at the latest, in the next message box).
    QTimer::singleShot(0, this, [this] {
        if (catchUpPending_)
            show(position_);
    });
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {}

void TComboBox::AddSorted(const QString& text) {
    int at = 0;
    const int n = count();
    while (at < n) {
        const QString existing = itemText(at);
        int order = QString::compare(existing, text, Qt::CaseInsensitive);
        if (order == 0)
            order = QString::compare(existing, text, Qt::CaseSensitive);
        if (order > 0)
            break;
        ++at;
    }
    const int chosen = currentIndex();
    insertItem(at, text);
    // Inserting must not choose an entry on the user's behalf.
    if (chosen < 0)
        setCurrentIndex(-1);
}

} // namespace molk
