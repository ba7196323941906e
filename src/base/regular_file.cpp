/*
 * Reads a whole small file only when it is a regular file and no larger than a limit. The result
 * gives either the text or the reason it was refused.
 */
#include "base/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace molk {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    // A failed open stores a negative descriptor, and that is never passed to close.
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

} // namespace

RegularFileText readRegularFile(const std::string& path, std::size_t maxSize) {
    RegularFileText result;
    // O_NOCTTY keeps a terminal from becoming the process's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of any program started later with exec.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        result.status = RegularFileText::Status::OpenFailed;
        result.error = errno;
        return result;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        result.status = RegularFileText::Status::ReadFailed;
        result.error = errno;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        // Only kind is set here; error stays 0 because no call failed.
        result.status = RegularFileText::Status::NotRegular;
        result.kind = kindOf(info.st_mode);
        return result;
    }
    // Reads one byte past the limit, so a file of exactly the limit is still accepted; the size
    // that fstat gave may change while the file is read.
    char buffer[16 * 1024];
    // With maxSize 10, a 10-byte file passes the check again and the next read hits end of file,
    // so it is Read; an 11-byte file exits the loop as TooLarge.
    while (result.text.size() <= maxSize) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        // A read cut short by a signal is simply tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            result.status = RegularFileText::Status::ReadFailed;
            result.error = errno;
            // A failure carries no partial text.
            result.text.clear();
            return result;
        }
        if (count == 0)
            return result;
        result.text.append(buffer, static_cast<std::size_t>(count));
    }
    result.status = RegularFileText::Status::TooLarge;
    result.text.clear();
    return result;
}

} // namespace molk
