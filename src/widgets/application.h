#pragma once
// What the tool's platform gives every window: the application title, the message box,
// and the default report of an exception that escapes an event handler.

#include <QString>

#include <exception>
#include <functional>

namespace molk {

// The executable's file name without its folder, cut at its first '.', every character
// after the first in lower case.
QString titleFromExecutable(const QString& path);
// The title of the running program; the caption of every message box.
QString ApplicationTitle();

// Text of an error report: a '.' is added when the last character sorts after '.'.
QString withClosingDot(const QString& message);

// The tool's one channel for reporting: a modal box with the text and an OK button.
void ShowMessage(const QString& text);

// A held key repeats. The repeats of the keys that press buttons (Return, Enter, Space, Escape)
// are dropped for the whole application, so that a key held on START neither closes the box with
// the outcome nor presses START again; each deliberate press still counts. Installs once.
void ignoreHeldKeys();

// The program is ending on a signal (callable from any thread): from now on no box is shown,
// whatever asks for one (nobody is there to answer it), and every event loop is told to end,
// again at each call, so that one started later ends too.
void endEventLoops();

// What is shown of an exception that carries no text of its own.
inline const QString kUnknownException = QStringLiteral("Unknown exception");

// Shows an exception that no handler caught, in an error box, and returns.
void HandleException(const std::exception& e);
void handleUnknownException();

// Runs an event handler; what escapes it goes to the default exception report, so that
// nothing crosses the event loop.
void runHandler(const std::function<void()>& handler);

// The report of an exception that stops the program before its window exists: a box
// captioned "Application Error" naming the exception's class, the module that raised it
// and the place in it.
QString lastResortText(const std::exception& e);
void showLastResortReport(const std::exception& e);

// Tests answer the boxes ahead of time: while a hook is set, boxes are not shown and the
// hook gets what would have been shown.
enum class BoxKind { Message, Error, ApplicationError };
using BoxHook = std::function<void(BoxKind kind, const QString& caption, const QString& text)>;
void setBoxHook(BoxHook hook);

// The text as a box draws it: the tool breaks lines with LF CR, which reads as one break.
QString displayText(const QString& text);

} // namespace molk
