#pragma once
// A temporary folder of one's own, removed with everything in it when the object goes.

#include <filesystem>
#include <string>

namespace molk::harness {

class TempFolder {
public:
    // Makes "<system temporary folder>/<prefix>XXXXXX"; raises std::runtime_error when it cannot.
    explicit TempFolder(const std::string& prefix);
    // Removes the folder unless it is to be kept; a failure is reported on stderr, not raised.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // Leaves the folder behind, for a look at what a run left in it.
    void keep() noexcept { keep_ = true; }

private:
    std::filesystem::path path_;
    bool keep_ = false;
};

} // namespace molk::harness
