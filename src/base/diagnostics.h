#pragma once
// Lines for whoever reads the program's standard error, usually an administrator: the reasons
// that the window only sums up in a fixed message, or that nothing on screen mentions at all.

#include <string>
#include <string_view>

namespace molk {

// "molkupd: " and `text` as one line: each run of line breaks becomes "; ", other control
// characters become blanks (a path or a server's text must not drive the terminal).
std::string diagnosticLine(std::string_view text);

// Writes diagnosticLine(text) and a line break to standard error, at once.
void writeDiagnostic(std::string_view text);

} // namespace molk
