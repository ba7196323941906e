#pragma once
// Reading a small settings file that the user names or places: only a regular file is one.

#include <cstddef>
#include <string>

namespace molk {

struct RegularFileText {
    enum class Status { Read, OpenFailed, NotRegular, ReadFailed, TooLarge };
    Status status = Status::Read;
    int error = 0;              // errno of OpenFailed and ReadFailed
    const char* kind = nullptr; // NotRegular: "a FIFO", "a directory", "a character device", ...
    std::string text;           // Read: the whole file
};

// Reads the whole file at `path`, at most `maxSize` bytes. It is opened without waiting (a FIFO or
// a device would otherwise hold the caller in open() until someone writes), and the descriptor
// that was opened is the one checked and read, so nothing can be swapped in between.
RegularFileText readRegularFile(const std::string& path, std::size_t maxSize);

} // namespace molk
