#pragma once
// The window's controls, with the behaviour the update run relies on.

#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>

#include <vector>

namespace molk {

// A progress bar that counts every step but draws at most every kRepaintInterval ms:
// the update runs on the GUI thread, so each drawing is time taken from the update.
// Stepping past the maximum starts the bar over from the beginning.
class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    // A drawing costs about a millisecond; ten a second keep it near 1 % of the update.
    static constexpr int kRepaintIntervalMs = 100;

    explicit TProgressBar(QWidget* parent = nullptr);

    int Max() const { return maximum(); }
    void SetMax(int max);
    int Step() const noexcept { return step_; }
    void SetStep(int step) noexcept { step_ = step; }
    // The counted position, which the drawn bar catches up with.
    int Position() const noexcept { return position_; }
    void SetPosition(int position);
    void StepIt();

    // How often and for how long the bar has drawn itself during steps.
    int stepRepaints() const noexcept { return stepRepaints_; }
    qint64 stepRepaintNs() const noexcept { return stepRepaintNs_; }

private:
    // Draws `position` now; a pending catch-up is no longer needed.
    void drawPosition(int position);
    void catchUpLater();

    int step_ = 1;
    int position_ = 0;
    bool catchUpPending_ = false;
    QElapsedTimer sinceDrawn_;
    int stepRepaints_ = 0;
    qint64 stepRepaintNs_ = 0;
};

// An entry of the list: the text it shows and the key it stands for, such as the exact bytes
// of a name that is shown decoded.
struct ComboEntry {
    QString text;
    QByteArray key;
};

// A drop-down list that keeps its entries sorted whatever order they are added in. It drops
// down below the box, maxVisibleItems() entries at a time, and its field shows the list's
// colour (QPalette::Base) flat, as the system's drop-down lists that the users know do.

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);
    // Inserts each entry at its sorted place (letter case ignored first, then counted); an entry
    // equal to others goes after them. All in one go, however many: the chosen entry stays
    // chosen, and none is chosen on the user's behalf.
    void addSorted(std::vector<ComboEntry> entries);
    // An entry whose key is its text in UTF-8.
    void addSorted(const QString& text);
    int ItemIndex() const { return currentIndex(); }
    QByteArray itemKey(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace molk
