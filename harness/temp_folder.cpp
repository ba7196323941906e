/*
 * Makes a uniquely named folder with mkdtemp and, unless it is kept, removes it with everything in
 * it when the object is destroyed.
 */
#include "harness/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace molk::harness {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix, bool keep) : keep_(keep) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so afterwards pattern holds the
    // real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
}

TempFolder::~TempFolder() {
    if (keep_)
        return;
    std::error_code failed;
    // The error_code overload reports failure without throwing, since a destructor must not raise.
    fs::remove_all(path_, failed);
    if (failed)
        std::cerr << "could not remove " << path_.string() << ": " << failed.message() << "\n";
}

} // namespace molk::harness
