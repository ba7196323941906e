#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace molk {

// Ordered text lines, as the alias engine and the connection parameters hand them around.
// Lines of the form name=value can be addressed by name through Values/SetValue.
class TStringList {
public:
    int Count() const noexcept { return static_cast<int>(lines_.size()); }
    // Raises EStringListError for an index outside 0..Count()-1.
    const std::string& operator[](int index) const;
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Delete(int index);
    void Clear() noexcept { lines_.clear(); }

    // Value of the first line named `name` (case-insensitive), empty when there is none.
    std::string Values(std::string_view name) const;
    // Replaces the line named `name`, or appends one; an empty value removes the line.
    void SetValue(std::string_view name, std::string_view value);
    int IndexOfName(std::string_view name) const noexcept;

    const std::vector<std::string>& Lines() const noexcept { return lines_; }

private:
    void checkIndex(int index) const;
    std::vector<std::string> lines_;
};

} // namespace molk
