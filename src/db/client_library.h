#pragma once
// For tests: which client library the components use.

#include <string>

namespace molk {

// Loads the client library as the components do (tests use it to name a stand-in).
void loadClientLibrary(const std::string& fileName);
extern const char* const kClientLibraryName;

} // namespace molk
