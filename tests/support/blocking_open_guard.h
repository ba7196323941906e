#pragma once
// Runs code that may block for good in open() on a FIFO: after a deadline the FIFO gets a
// writer, which lets the open (and a read after it) finish, so the test reports the hang
// instead of hanging itself.

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <unistd.h>

namespace molk::test {

// True when `work` finished within `deadline` without help.
template <typename Work>
bool finishesWithoutAWriter(const std::string& fifo, Work work,
                            std::chrono::milliseconds deadline = std::chrono::milliseconds(3000)) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(deadline) == std::future_status::ready) {
        done.get();
        return true;
    }
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    done.get();
    return false;
}

} // namespace molk::test
