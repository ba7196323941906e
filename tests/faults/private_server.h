#pragma once
// A loopback Firebird server of one test's own (scripts/fbserver.sh in a folder of its
// own), which the test may kill with SIGKILL and start again. Its port is its own for its
// whole life, over kills too, against every test process on the machine: another run's
// server on that port would take the test's connections, and the test would kill a server
// that serves nobody. Tests that use one still run one at a time (ctest RESOURCE_LOCK
// private_fbserver), so as not to load the machine with servers.

#include "harness/fb_server.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace molk::test {

class PrivateServer {
public:
    // Starts the server; throws std::runtime_error when it cannot.
    PrivateServer();
    // Stops it, also after a kill.
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // "127.0.0.1/PORT"
    const std::string& hostPort() const noexcept { return server_->hostPort(); }
    // The name under which the server opens `db`.
    std::string path(const std::filesystem::path& db) const;

    // SIGKILL to the server process; returns once it no longer runs.
    void kill() const;
    // Starts it again on the same port; throws std::runtime_error when it cannot.
    void restart();
    // Whether the server holds a connection to its own port: a stalled fault point's.
    bool connectedToItself() const;

private:
    // Starts a server on `port`, whose reservation this holds; false when it cannot.
    bool startOn(int port, std::string& failures);
    // Whether the server process itself listens on the port.
    bool listensOnPort() const;

    std::optional<harness::FbServer> server_;
    int portLock_ = -1; // the port's reservation: a locked file
};

// Kills the server once one of the tool's statements stalls in it. A stalled fault point
// has the server connect to itself, which is all this watches for: it must not attach
// itself, since the tool refuses to update a database with another attachment.
// Without a stall it kills the server after `patience`, so that a test cannot hang.
class KillOnStall {
public:
    explicit KillOnStall(const PrivateServer& server,
                         std::chrono::seconds patience = std::chrono::seconds(30));
    ~KillOnStall();
    KillOnStall(const KillOnStall&) = delete;
    KillOnStall& operator=(const KillOnStall&) = delete;

    // Stops watching; true when the server was killed because of a stall.
    bool stop();

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> killedOnStall_{false};
    std::thread watcher_;
};

} // namespace molk::test
