#include "widgets/controls.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

namespace molk {

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    sinceDrawn_.start();
}

void TProgressBar::SetMax(int max) {
    setMaximum(max);
    if (position_ > max)
        SetPosition(max);
}

void TProgressBar::SetPosition(int position) {
    position_ = qBound(minimum(), position, maximum());
    drawPosition(position_);
}

void TProgressBar::drawPosition(int position) {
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
        drawPosition(position_);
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
            drawPosition(position_);
    });
}

namespace {

// Styles such as Fusion open a list that takes no typed text as a menu of every entry, laid
// over the box; this one keeps it a list below the box.
class ListDropDownStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
    // The box owns its style; the widget forgets a style once it is gone.
    auto* style = new ListDropDownStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(this);
    setStyle(style);
}

void TComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.fillRect(field, palette().color(QPalette::Base));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = field.adjusted(1, 1, -1, -1);
        focus.backgroundColor = palette().color(QPalette::Base);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
    option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::Text));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

namespace {

constexpr int kKeyRole = Qt::UserRole;

bool sortsBefore(const QString& a, const QString& b) {
    int order = QString::compare(a, b, Qt::CaseInsensitive);
    if (order == 0)
        order = QString::compare(a, b, Qt::CaseSensitive);
    return order < 0;
}

} // namespace

QByteArray TComboBox::itemKey(int index) const {
    const QVariant key = itemData(index, kKeyRole);
    return key.isValid() ? key.toByteArray() : itemText(index).toUtf8();
}

void TComboBox::addSorted(const QString& text) {
    addSorted(std::vector<ComboEntry>{{text, text.toUtf8()}});
}

void TComboBox::addSorted(std::vector<ComboEntry> entries) {
    if (entries.empty())
        return;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ComboEntry& a, const ComboEntry& b) { return sortsBefore(a.text, b.text); });

    // The entries already there are sorted: merge, then put the whole list back at once, since
    // inserting one by one moves every later entry each time.
    const int chosen = currentIndex();
    const int present = count();
    QList<QStandardItem*> items;
    items.reserve(present + static_cast<qsizetype>(entries.size()));
    int chosenAt = -1;
    const auto item = [](const QString& text, const QByteArray& key) {
        auto* made = new QStandardItem(text);
        made->setData(key, kKeyRole);
        return made;
    };
    std::size_t next = 0;
    for (int i = 0; i < present; ++i) {
        const QString text = itemText(i);
        for (; next < entries.size() && sortsBefore(entries[next].text, text); ++next)
            items.append(item(entries[next].text, entries[next].key));
        if (i == chosen)
            chosenAt = static_cast<int>(items.size());
        items.append(item(text, itemKey(i)));
    }
    for (; next < entries.size(); ++next)
        items.append(item(entries[next].text, entries[next].key));

    auto* list = qobject_cast<QStandardItemModel*>(model());
    Q_ASSERT(list != nullptr); // the box's own model
    if (present > 0)
        list->removeRows(0, present);
    list->invisibleRootItem()->insertRows(0, items);
    setCurrentIndex(chosenAt);
}

} // namespace molk
