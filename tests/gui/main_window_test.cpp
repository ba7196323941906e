// The window as the user meets it: its settings read back from the live widgets, what it
// draws, where it stands, the list, the focus and the keys.

#include "window_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <cmath>
#include <map>
#include <stdexcept>

namespace molk::test {
namespace {

const char* const kCaption = "Aktualizacja bazy danych systemu MOLK";
const QColor kNavy(0, 0, 128);
const QColor kPaleYellow(255, 255, 215);

// Checks the root itself before its descendants, because findChild searches only children;
// "frmMain" in the font test names the window itself. A wrong name or type throws with the name,
// instead of crashing on null.
template <typename W = QWidget> W& find(QWidget& root, const QString& name) {
    W* widget = root.objectName() == name ? qobject_cast<W*>(&root) : root.findChild<W*>(name);
    if (widget == nullptr)
        throw std::runtime_error("no widget named " + name.toStdString());
    return *widget;
}

// One section per name, pointing at files that do not exist, so listing needs no database. For
// example, {"MOLK"} gives "[MOLK]\nTYPE=INTRBASE\nSERVER NAME=/nowhere/MOLK.fdb\nUSER
// NAME=vemt\n".
std::string aliasesFor(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += "[" + name + "]\nTYPE=INTRBASE\nSERVER NAME=/nowhere/" + name + ".fdb\nUSER NAME=vemt\n";
    return text;
}

// Item texts in the order the combo box shows them.
std::vector<QString> listed(QWidget& window) {
    auto& list = find<QComboBox>(window, QStringLiteral("cmbAlias"));
    std::vector<QString> items;
    for (int i = 0; i < list.count(); ++i)
        items.push_back(list.itemText(i));
    return items;
}

// The family the form's texts should come out in on this machine.
QString expectedFamily() {
    // Tahoma comes first; an empty result, when neither family is installed, makes the font test
    // skip its family check.
    for (const char* family : {"Tahoma", "DejaVu Sans Condensed"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
            return QString::fromLatin1(family);
    return {};
}

class MainWindow : public WindowTest {
protected:
    // Uses EXPECT rather than ASSERT, since gtest's ASSERT needs a function that returns void.
    QWidget& open(const std::string& aliasFile) {
        makeWindow(aliasFile);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
};

// --- settings ---------------------------------------------------------------------------------

struct Placement {
    const char* name;
    // Position relative to the window, with width and stored height.
    QRect rect;
    bool fitsHeightToText; // auto-sized: the stored height gives way to the wrapped text's
};

// Seven controls; the overlap and resize tests reuse this list.
const Placement kPlacements[] = {
    {"Label1", {40, 114, 280, 14}, true},    {"Label2", {40, 58, 124, 28}, true},
    {"Label3", {69, 8, 265, 29}, false},     {"Label4", {40, 87, 246, 14}, true},
    {"bbStart", {137, 146, 105, 33}, false}, {"ProgressBar", {25, 204, 352, 19}, false},
    {"cmbAlias", {170, 54, 145, 21}, false},
};

TEST_F(MainWindow, PlacesEveryControlAsTheFormSays) {
    makeWindow("");
    EXPECT_EQ(window->windowTitle(), QString::fromLatin1(kCaption));
    EXPECT_EQ(window->size(), QSize(401, 238)); // the client area
    // No layout: every control keeps the fixed position checked below.
    EXPECT_EQ(window->layout(), nullptr);
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        const QWidget& w = find(*window, QString::fromLatin1(p.name));
        EXPECT_EQ(w.pos(), p.rect.topLeft());
        EXPECT_EQ(w.width(), p.rect.width());
        // A wrapping label's height follows its text at this width, not the stored 14 or 28.
        if (p.fitsHeightToText)
            EXPECT_EQ(w.height(), w.heightForWidth(w.width()));
        else
            EXPECT_EQ(w.height(), p.rect.height());
    }
}

struct LabelText {
    const char* name;
    const char* text; // UTF-8, blanks included
    Qt::Alignment alignment;
};

// The double and trailing blanks are part of the texts; the exact comparison would catch any
// trimming.
const LabelText kLabels[] = {
    {"Label3", "Program  należy uruchomić na komputerze z zainstalowanym systemem MOLK ",
     Qt::AlignHCenter | Qt::AlignTop},
    {"Label2", "- wybierz bazę danych:  ", Qt::AlignLeft | Qt::AlignTop},
    {"Label4", "- upewnij się, że masz bazę na WYŁĄCZNOŚĆ", Qt::AlignLeft | Qt::AlignTop},
    {"Label1", "- naciśnij START, aby rozpocząć proces aktualizacji. ", Qt::AlignLeft | Qt::AlignTop},
};

TEST_F(MainWindow, LabelsShowTheirTextsExactly) {
    makeWindow("");
    for (const LabelText& l : kLabels) {
        SCOPED_TRACE(l.name);
        const auto& label = find<QLabel>(*window, QString::fromLatin1(l.name));
        EXPECT_EQ(label.text(), QString::fromUtf8(l.text));
        // Plain text, so that nothing in a label is read as markup.
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_TRUE(label.wordWrap());
        EXPECT_EQ(label.alignment(), l.alignment);
    }
}

struct FontCase {
    const char* name;
    int pixelSize;
    bool bold;
};

TEST_F(MainWindow, UsesTheFormsFonts) {
    makeWindow("");
    const QString family = expectedFamily();
    for (const FontCase& f :
         {FontCase{"frmMain", 11, false}, FontCase{"cmbAlias", 11, false}, FontCase{"Label1", 12, false},
          FontCase{"Label2", 12, false}, FontCase{"Label4", 12, false}, FontCase{"Label3", 12, true},
          FontCase{"bbStart", 12, true}}) {
        SCOPED_TRACE(f.name);
        // QFontInfo reports the font actually matched on this machine, not the one requested.
        const QFontInfo font(find(*window, QString::fromLatin1(f.name)).font());
        EXPECT_EQ(font.pixelSize(), f.pixelSize);
        EXPECT_EQ(font.bold(), f.bold);
        EXPECT_FALSE(font.italic());
        if (!family.isEmpty()) {
            EXPECT_EQ(font.family(), family);
        }
    }
}

TEST_F(MainWindow, ControlsBehaveAsTheFormSays) {
    makeWindow("");
    const auto& start = find<QPushButton>(*window, QStringLiteral("bbStart"));
    EXPECT_EQ(start.text(), QStringLiteral("START"));
    EXPECT_TRUE(start.icon().isNull());
    EXPECT_FALSE(start.isDefault());
    EXPECT_EQ(start.palette().color(QPalette::ButtonText), kNavy);

    auto& bar = find<TProgressBar>(*window, QStringLiteral("ProgressBar"));
    EXPECT_EQ(bar.minimum(), 0);
    // 96 is also the highest bar position the fault cases expect.
    EXPECT_EQ(bar.Max(), 96);
    EXPECT_EQ(bar.Step(), 1);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.orientation(), Qt::Horizontal);
    EXPECT_EQ(bar.focusPolicy(), Qt::NoFocus);

    const auto& list = find<QComboBox>(*window, QStringLiteral("cmbAlias"));
    EXPECT_FALSE(list.isEditable());
    EXPECT_EQ(list.maxVisibleItems(), 8);
    EXPECT_EQ(list.count(), 0);
    // -1: no alias chosen yet.
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(list.palette().color(QPalette::Base), kPaleYellow);
}

// --- what the user sees -----------------------------------------------------------------------

QColor pixelAt(const QImage& image, QPoint at) {
    return image.pixelColor(at);
}

// Exact colour match anywhere in the image; it stops at the first hit.
bool hasPixelOf(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

TEST_F(MainWindow, DrawsEveryTextWholeAndApart) {
    open(aliasesFor({"MOLK"}));
    // grab() renders the widget itself, without the window manager's frame.
    const QImage shot = window->grab().toImage();
    // For a person to look at; the build folder is not part of the sources.
    shot.save(QStringLiteral(MOLK_GUI_SHOT_DIR "/main-window.png"));

    for (const LabelText& l : kLabels) {
        SCOPED_TRACE(l.name);
        const auto& label = find<QLabel>(*window, QString::fromLatin1(l.name));
        // A 1000-pixel-high box leaves room to wrap, so the returned rectangle is the size the
        // wrapped text needs.
        const QRect needed = label.fontMetrics().boundingRect(
            QRect(0, 0, label.width(), 1000), int(label.alignment()) | Qt::TextWordWrap, label.text());
        EXPECT_LE(needed.height(), label.contentsRect().height()) << "clipped";
        EXPECT_LE(needed.width(), label.contentsRect().width()) << "clipped";
    }
    std::vector<const QWidget*> controls;
    for (const Placement& p : kPlacements)
        controls.push_back(&find(*window, QString::fromLatin1(p.name)));
    // Each pair is compared once (j > i): 21 pairs for the seven controls.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " covers "
                << controls[j]->objectName().toStdString();

    // The window is painted in the button-face colour, the list pale yellow, START navy.
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Both points lie outside every rectangle in kPlacements; for example, x 390 is right of the
    // progress bar's right edge at 25 + 352 = 377.
    EXPECT_EQ(pixelAt(shot, {3, 3}), face);
    EXPECT_EQ(pixelAt(shot, {390, 120}), face);
    const QWidget& list = find(*window, QStringLiteral("cmbAlias"));
    // Four pixels in from the list's left edge, at half its height: inside the field and before
    // any text.
    EXPECT_EQ(pixelAt(shot, list.geometry().topLeft() + QPoint(4, list.height() / 2)), kPaleYellow);
    const QWidget& start = find(*window, QStringLiteral("bbStart"));
    // Any navy pixel inside START shows that its caption was drawn in navy.
    EXPECT_TRUE(hasPixelOf(shot.copy(start.geometry()), kNavy));
}

// --- readable under any palette ----------------------------------------------------------------

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor& c) {
    // sRGB channel to linear light: small values are scaled, the rest raised to 2.4.
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // Weights for red, green and blue. White gives 1.0 and black 0, so their contrast is 1.05 /
    // 0.05 = 21.
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // Lighter over darker, so the ratio is at least 1 whatever the argument order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text drawn inside `area`: its most common colour is the ground, and the text is the pixel
// that stands out from it most.
struct TextOnGround {
    QColor ground;
    double contrast = 0;
};

// Counts each colour in the area; the area's bounds are inclusive.
TextOnGround measureText(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb ground = 0;
    // Strict '>' keeps the first colour in QRgb order when counts tie.
    int most = 0;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            most = n;
            ground = rgb;
        }
    // Contrast starts at 1, the ground against itself. An empty area gives a black ground, as
    // QColor ignores the alpha of QRgb 0.
    TextOnGround measured{QColor(ground), 1.0};
    for (const auto& [rgb, n] : counts)
        measured.contrast = std::max(measured.contrast, contrast(QColor(rgb), measured.ground));
    return measured;
}

// A dark desktop, as dark themes of Fusion set it.
QPalette darkPalette() {
    QPalette p;
    const QColor face(53, 53, 53), base(35, 35, 35), light(Qt::white);
    p.setColor(QPalette::Window, face);
    p.setColor(QPalette::WindowText, light);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, face);
    p.setColor(QPalette::Text, light);
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::ButtonText, light);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(25, 25, 25));
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

class DarkDesktop : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        // Style and palette are application-wide, so both are saved here and restored after the
        // base teardown, for the tests that follow.
        savedStyle_ = QApplication::style()->name();
        savedPalette_ = QApplication::palette();
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(darkPalette());
    }
    void TearDown() override {
        MainWindow::TearDown();
        QApplication::setStyle(savedStyle_);
        QApplication::setPalette(savedPalette_);
    }

private:
    QString savedStyle_;
    QPalette savedPalette_;
};

TEST_F(DarkDesktop, FixedColoursKeepReadablePartners) {
    open(aliasesFor({"ARCHIWUM", "MOLK"}));
    auto& list = *window->cmbAlias;
    // Choosing an entry makes the field show a name to measure.
    list.setCurrentIndex(list.findText(QStringLiteral("MOLK")));
    const QImage shot = window->grab().toImage();
    shot.save(QStringLiteral(MOLK_GUI_SHOT_DIR "/main-window-dark.png"));

    // The chosen database's name on the list's pale yellow.
    QStyleOptionComboBox option;
    option.initFrom(&list);
    // The field's rectangle is in the list's coordinates; translating by the list's position puts
    // it into the grab's.
    const QRect field =
        list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
    const TextOnGround name = measureText(shot, field.translated(list.pos()));
    EXPECT_EQ(name.ground, kPaleYellow);
    // 4.5:1 is the WCAG level for normal-sized text.
    EXPECT_GE(name.contrast, 4.5);

    // START's navy against the face beside the caption, on the caption's rows (the face may be
    // shaded from top to bottom); the worst pixel counts.
    const QRect start = window->bbStart->geometry();
    const QFontMetrics metrics(window->bbStart->font());
    const int captionWidth = metrics.horizontalAdvance(QStringLiteral("START"));
    // Six pixels in from each edge, to leave the button's frame out.
    EXPECT_TRUE(hasPixelOf(shot.copy(start.adjusted(6, 6, -6, -6)), kNavy));
    // A strip from six pixels inside START's left edge to eight pixels before the centred caption,
    // one text line high. If the caption were 41 pixels wide, it would be (105 - 41) / 2 - 8 = 24
    // pixels wide.
    const QRect beside(start.left() + 6, start.center().y() - metrics.height() / 2,
                       (start.width() - captionWidth) / 2 - 8, metrics.height());
    // A large start value, so that the first pixel becomes the worst so far.
    double caption = 1e9;
    QColor worstFace;
    for (int y = beside.top(); y <= beside.bottom(); ++y)
        for (int x = beside.left(); x <= beside.right(); ++x)
            if (contrast(shot.pixelColor(x, y), kNavy) < caption) {
                caption = contrast(shot.pixelColor(x, y), kNavy);
                worstFace = shot.pixelColor(x, y);
            }
    EXPECT_GE(caption, 4.5) << "on " << worstFace.name().toStdString();

    // The entries of the dropped-down list, one not chosen.
    list.showPopup();
    QAbstractItemView* view = list.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QImage popup = view->viewport()->grab().toImage();
    popup.save(QStringLiteral(MOLK_GUI_SHOT_DIR "/list-dropped-dark.png"));
    // ARCHIWUM is not the chosen entry, so it is drawn without the current-item highlight.
    const QRect other = view->visualRect(view->model()->index(list.findText(QStringLiteral("ARCHIWUM")), 0));
    const TextOnGround entry = measureText(popup, other.adjusted(0, 0, 0, -1));
    // Closed before the checks, so that a failure does not leave the popup open for later tests.
    list.hidePopup();
    EXPECT_EQ(entry.ground, kPaleYellow);
    EXPECT_GE(entry.contrast, 4.5);
    // Printed so the measured ratios appear in the test log even when they pass.
    std::printf("contrast under a dark palette: name %.2f:1, START %.2f:1 (on %s), entry %.2f:1\n",
                name.contrast, caption, worstFace.name().toLatin1().constData(), entry.contrast);
}

TEST_F(MainWindow, ListAndProgressBarHaveAccessibleNames) {
    makeWindow("");
    // Label2 is the list's buddy, so the label and the list are tied together.
    EXPECT_EQ(window->Label2->buddy(), window->cmbAlias);
    const std::pair<QWidget*, const char*> named[] = {{window->cmbAlias, "wybierz bazę danych"},
                                                      {window->ProgressBar, "postęp aktualizacji"}};
    for (const auto& [widget, name] : named) {
        SCOPED_TRACE(widget->objectName().toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(name));
    }
}

TEST_F(MainWindow, OpensCentredWithStartFocusedAndNothingChosen) {
    open(aliasesFor({"MOLK", "ARCHIWUM"}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QRect screen = window->screen()->geometry();
    // The client area: the frame's size is the window manager's.
    const QPoint offCentre = window->geometry().center() - screen.center();
    // A distance of up to one pixel absorbs rounding when a size is odd, as the width of 401 is.
    EXPECT_LE(offCentre.manhattanLength(), 1) << offCentre.x() << "," << offCentre.y();
    EXPECT_EQ(QApplication::focusWidget(), window->bbStart);
    EXPECT_EQ(window->cmbAlias->currentIndex(), -1);
    EXPECT_EQ(window->cmbAlias->count(), 2);
}

TEST_F(MainWindow, TabGoesFromStartToTheListPastTheProgressBar) {
    open(aliasesFor({"MOLK"}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_EQ(QApplication::focusWidget(), window->bbStart);
    // The progress bar has no focus (NoFocus, checked above), so Tab goes from START straight to
    // the list. A second Tab wraps back to START, and Backtab goes the other way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->cmbAlias);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->bbStart);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), window->cmbAlias);
}

TEST_F(MainWindow, ResizingMovesNothing) {
    open("");
    std::map<QString, QRect> before;
    for (const Placement& p : kPlacements)
        before[QString::fromLatin1(p.name)] = find(*window, QString::fromLatin1(p.name)).geometry();
    window->resize(700, 500);
    // processEvents delivers the resize before the maximise and before the positions are read.
    QApplication::processEvents();
    window->showMaximized();
    QApplication::processEvents();
    for (const auto& [name, rect] : before)
        EXPECT_EQ(find(*window, name).geometry(), rect) << name.toStdString();
}

// --- the list ---------------------------------------------------------------------------------

TEST_F(MainWindow, ListIsSortedWhateverOrderTheAliasesComeIn) {
    // Sorted regardless of case: "alfa" before "Beta", and "MOLK" before "molk_2012" as its
    // prefix.
    const std::vector<QString> sorted{"alfa", "Beta", "MOLK", "molk_2012", "Zeta"};
    for (const std::vector<std::string>& order :
         {std::vector<std::string>{"alfa", "Beta", "MOLK", "molk_2012", "Zeta"},
          {"Zeta", "molk_2012", "MOLK", "Beta", "alfa"},
          {"MOLK", "Zeta", "alfa", "molk_2012", "Beta"}}) {
        // Each order starts with a different name, so the trace tells the three apart.
        SCOPED_TRACE(order.front());
        open(aliasesFor(order));
        EXPECT_EQ(listed(*window), sorted);
        EXPECT_EQ(window->cmbAlias->currentIndex(), -1);
    }
}

TEST_F(MainWindow, ListDropsDownEightAtATimeAndTakesNoTypedText) {
    std::vector<std::string> names;
    // Twelve names, BAZA_A to BAZA_L: more than the eight the popup shows.
    for (char c = 'A'; c < 'A' + 12; ++c)
        names.push_back(std::string("BAZA_") + c);
    open(aliasesFor(names));
    auto& list = *window->cmbAlias;

    list.setFocus();
    // Typed text neither chooses an entry (none starts with x) nor adds one, and the list has no
    // line edit to take it.
    QTest::keyClicks(&list, QStringLiteral("xyz"));
    EXPECT_EQ(list.count(), 12);
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(list.lineEdit(), nullptr);

    list.showPopup();
    QAbstractItemView* view = list.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    int shown = 0;
    // Counts only rows whose whole rectangle is inside the viewport, so a half-shown row is not
    // counted.
    for (int row = 0; row < list.count(); ++row)
        if (view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0))))
            ++shown;
    EXPECT_EQ(shown, 8);
    // Dropped down below the box, as a list, not over it as a menu.
    EXPECT_GE(view->window()->geometry().top(), list.mapToGlobal(QPoint(0, 0)).y() + list.height() - 1);
    list.hidePopup();
}

} // namespace
} // namespace molk::test
