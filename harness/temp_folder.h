#pragma once
// A temporary folder of one's own, removed with everything in it when the object goes.

#include <filesystem>
#include <string>

namespace molk::harness {

class TempFolder {
public:
    // Makes "<system temporary folder>/<prefix>XXXXXX"; raises std::runtime_error when it cannot.
    // A kept folder stays behind, for a look at what a run left in it.
    explicit TempFolder(const std::string& prefix, bool keep = false);
    // Removes the folder unless it is kept; a failure is reported on stderr, not raised.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
    bool keep_;
};

} // namespace molk::harness
