#pragma once
// SIGTERM (a desktop session ends its programs with it), SIGINT and SIGHUP end the tool
// promptly whatever it is doing: the running update stops, its open transaction is discarded
// (by the server, or by the engine when it next opens the database), no box is shown, the
// client library is shut down, and the process ends by the signal that asked for it.

#include <atomic>
#include <chrono>
#include <thread>

namespace molk {

class EndOnSignals {
public:
    // Blocks the three signals and watches them from a thread of its own. Make it before any
    // other thread starts (first in main): every thread inherits the blocked set, so the
    // client library's own handlers for SIGINT and SIGTERM never run.
    EndOnSignals();
    // Stops watching. When a signal arrived, shuts the client library down and ends the
    // process by that signal; otherwise returns. Call it while the application object exists.
    void finish();
    // Calls finish() when nobody has.
    ~EndOnSignals();
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;

private:
    void watch();

    int signalFd_ = -1;
    int stopFd_ = -1;
    std::atomic<int> received_{0};
    std::chrono::steady_clock::time_point receivedAt_{}; // written before received_
    std::thread watcher_;
    bool finished_ = false;
};

} // namespace molk
