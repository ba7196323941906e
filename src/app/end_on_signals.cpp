#include "app/end_on_signals.h"

#include "db/ib.h"
#include "widgets/application.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace molk {

namespace {

using Clock = std::chrono::steady_clock;

// From the signal to the end of the process, everything must fit in 5 s: the update gets
// this long to unwind, the client library's shutdown what is left of the whole, and never
// less than the least (an embedded engine takes about 0.7 s to close a database).
constexpr auto kUnwindLimit = std::chrono::milliseconds(3500);
constexpr auto kWholeLimit = std::chrono::milliseconds(4500);
constexpr auto kLeastShutdown = std::chrono::milliseconds(500);
// While the update unwinds, its call under way is cancelled again at this pace: a call that
// started just after a cancel must not run on.
constexpr int kRetryMs = 100;

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Ends the process as the signal's default action does, so that whoever started the tool
// sees it terminated by that signal.
[[noreturn]] void endBySignal(int signal) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

} // namespace

EndOnSignals::EndOnSignals() {
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        // Without a watcher the signals keep their default action: the tool still ends on them.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    watcher_ = std::thread([this] { watch(); });
}

void EndOnSignals::watch() {
    Clock::time_point unwindUntil{};
    for (;;) {
        pollfd fds[] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int received = received_.load();
        if (poll(fds, 2, received != 0 ? kRetryMs : -1) < 0)
            continue;
        if ((fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && received == 0) {
                receivedAt_ = Clock::now();
                received_.store(static_cast<int>(info.ssi_signo));
                unwindUntil = receivedAt_ + kUnwindLimit;
            }
        }
        if (received_.load() == 0)
            continue;
        // The update may be anywhere: in an event loop, between two client calls, or inside
        // one. Each is told to stop, and is told again until the program has unwound.
        endEventLoops();
        BeginEnding();
        if (Clock::now() >= unwindUntil) {
            // A call that does not come back: end without the clean shutdown. The engine rolls
            // back what was not committed when the database is next opened.
            endBySignal(received_.load());
        }
    }
}

void EndOnSignals::finish() {
    if (finished_)
        return;
    finished_ = true;
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    if (signalFd_ >= 0)
        close(signalFd_);
    if (stopFd_ >= 0)
        close(stopFd_);
    signalFd_ = stopFd_ = -1;
    // A signal that came during the clean-up still ends the program by it.
    sigset_t pending;
    sigpending(&pending);
    int signal = received_.load();
    Clock::time_point receivedAt = receivedAt_;
    for (const int candidate : {SIGTERM, SIGINT, SIGHUP}) {
        if (signal == 0 && sigismember(&pending, candidate) == 1) {
            signal = candidate;
            receivedAt = Clock::now();
        }
    }
    if (signal == 0)
        return;
    // Nothing runs on a connection any more. The shutdown ends what the update left open (see
    // BeginEnding) and the library's own threads, an embedded engine's included.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(receivedAt + kWholeLimit - Clock::now());
    ShutDownClient(static_cast<unsigned>(std::max(left, kLeastShutdown).count()));
    endBySignal(signal);
}

EndOnSignals::~EndOnSignals() {
    finish();
}

} // namespace molk
