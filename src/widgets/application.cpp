/*
 * Gathers the tool's reporting: messages, errors and last-resort reports all end in showBox, which
 * drops the box once endEventLoops has run, hands it to a test hook if one is set, or else shows a
 * modal MessageBox. Before each real box, ignoreHeldKeys installs one application-wide
 * HeldKeyFilter. runHandler sends exceptions from handlers into the same boxes.
 */
#include "widgets/application.h"

#include "base/exception.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>

#include <atomic>
#include <cxxabi.h>
#include <dlfcn.h>
#include <memory>
#include <typeinfo>

namespace molk {

namespace {

// Atomic because endEventLoops may run on any thread while showBox reads this on the GUI thread.
std::atomic<bool> endingEventLoops{false};

BoxHook& boxHook() {
    static BoxHook hook;
    return hook;
}

// Ctrl+C copies the whole box as text (caption, message, buttons), as the system's message
// boxes do on the desktop the tool comes from: users paste it into a report to the supplier.
class MessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Every other key, Return for OK included, keeps the box's normal behaviour.
        if (!event->matches(QKeySequence::Copy)) {
            QMessageBox::keyPressEvent(event);
            return;
        }
        const QString rule = QStringLiteral("---------------------------\n");
        QString copy = rule + windowTitle() + u'\n' + rule + text() + u'\n' + rule;
        for (const QAbstractButton* button : buttons())
            copy += button->text().remove(u'&') + QStringLiteral("   ");
        copy += u'\n' + rule;
        QGuiApplication::clipboard()->setText(copy);
    }
};

class HeldKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Keys other than these pass untouched, repeats included; returning true below swallows
        // the event.
        if (!pressesButtons(key->key()))
            return false;
        if (key->isAutoRepeat())
            return true;
        // X11 sends each repeat as a release and a press at the same moment; they are marked as
        // repeats only when both have arrived by the time the release is read. Nobody releases
        // and presses a key again within one millisecond, so such a press is a repeat too.
        if (event->type() == QEvent::KeyRelease) {
            lastReleased_ = key->key();
            releasedAt_ = key->timestamp();
            return false;
        }
        // A zero timestamp is never treated as a repeat, since it cannot be compared.
        return key->timestamp() != 0 && key->key() == lastReleased_ && key->timestamp() == releasedAt_;
    }

private:
    static bool pressesButtons(int key) {
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape;
    }

    int lastReleased_ = 0;
    quint64 releasedAt_ = 0;
};

void showBox(BoxKind kind, const QString& text) {
    if (endingEventLoops.load())
        return;
    const QString caption =
        kind == BoxKind::ApplicationError ? QStringLiteral("Application Error") : ApplicationTitle();
    if (boxHook()) {
        boxHook()(kind, caption, text);
        return;
    }
    ignoreHeldKeys();
    // Both error kinds get the critical icon; the plain-text format shows markup-like text
    // literally.
    MessageBox box(kind != BoxKind::Message ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                   displayText(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

QString titleFromExecutable(const QString& path) {
    QString name = QFileInfo(path).fileName();
    // Example: "/opt/MOLKUPD.bin" gives "MOLKUPD", then "Molkupd"; a one-character name is left as
    // is.
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ApplicationTitle() {
    if (QCoreApplication::instance() == nullptr)
        return {};
    return titleFromExecutable(QCoreApplication::applicationFilePath());
}

QString withClosingDot(const QString& message) {
    // Compared by UTF-16 code unit: letters and digits sort after '.', so "Disk full" becomes
    // "Disk full."; text ending in '.', '!', ')' or a space is left alone.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

QString displayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

void ShowMessage(const QString& text) {
    showBox(BoxKind::Message, text);
}

void ignoreHeldKeys() {
    // Lives as long as the application object, which owns it.
    static QPointer<HeldKeyFilter> filter;
    QCoreApplication* application = QCoreApplication::instance();
    if (filter != nullptr || application == nullptr)
        return;
    filter = new HeldKeyFilter(application);
    application->installEventFilter(filter);
}

void endEventLoops() {
    endingEventLoops.store(true);
    // Queued, so the exit runs in whichever loop processes it next, including a modal box's nested
    // loop.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void HandleException(const std::exception& e) {
    showBox(BoxKind::Error, withClosingDot(QString::fromUtf8(e.what())));
}

void handleUnknownException() {
    showBox(BoxKind::Error, withClosingDot(kUnknownException));
}

void runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        handleUnknownException();
    }
}

QString lastResortText(const std::exception& e) {
    // The tool's own Exception type supplies its class name and raise address; others fall back to
    // the demangled type name, or the raw one when demangling fails.
    const auto* own = dynamic_cast<const Exception*>(&e);
    QString className;
    if (own != nullptr) {
        className = QString::fromLatin1(own->ClassName());
    } else {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> demangled(
            abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
        className = QString::fromLatin1(status == 0 && demangled ? demangled.get() : typeid(e).name());
    }
    QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    quintptr offset = 0;
    Dl_info where{};
    if (own != nullptr && own->RaisedAt() != nullptr && dladdr(own->RaisedAt(), &where) != 0) {
        if (where.dli_fname != nullptr && where.dli_fname[0] != '\0')
            module = QFileInfo(QString::fromLocal8Bit(where.dli_fname)).fileName();
        // Relative to the module's load base, so it does not depend on where the module was
        // loaded; printed as its low 32 bits in eight upper-case hex digits, e.g. 0x1a2b gives
        // "00001A2B".
        offset = reinterpret_cast<quintptr>(own->RaisedAt()) - reinterpret_cast<quintptr>(where.dli_fbase);
    }
    QString message = QString::fromUtf8(e.what());
    const QString dot = !message.isEmpty() && !message.endsWith(u'.') ? QStringLiteral(".") : QString();
    return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
        .arg(className, module,
             QStringLiteral("%1")
                 .arg(static_cast<qulonglong>(offset) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0'))
                 .toUpper(),
             message, dot);
}

void showLastResortReport(const std::exception& e) {
    showBox(BoxKind::ApplicationError, lastResortText(e));
}

void setBoxHook(BoxHook hook) {
    // An empty hook turns real boxes back on, since showBox tests it for emptiness.
    boxHook() = std::move(hook);
}

} // namespace molk
