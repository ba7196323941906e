#pragma once
// A private loopback Firebird server (scripts/fbserver.sh) whose files live in a folder of
// its own; it is stopped when the object goes.

#include <filesystem>
#include <string>

namespace molk::harness {

class FbServer {
public:
    // Starts the server with `script` (fbserver.sh) in `dir`; raises std::runtime_error with
    // the script's output when it does not start.
    FbServer(std::filesystem::path script, std::filesystem::path dir);
    // The same on `port`, which the caller has reserved.
    FbServer(std::filesystem::path script, std::filesystem::path dir, int port);
    // Stops it, also after it was killed; a failure is reported on stderr, not raised.
    ~FbServer();
    FbServer(const FbServer&) = delete;
    FbServer& operator=(const FbServer&) = delete;

    // "127.0.0.1/PORT"
    const std::string& hostPort() const noexcept { return hostPort_; }
    int port() const noexcept { return port_; }
    int pid() const noexcept { return pid_; }
    const std::filesystem::path& dir() const noexcept { return dir_; }

    // Starts it again on the same port (after a kill too); raises when it does not start.
    void restart();

private:
    void start(const std::string& action);
    void run(const std::string& action);
    void readEnvironment();

    std::filesystem::path script_;
    std::filesystem::path dir_;
    std::string hostPort_;
    int port_ = 0;
    int pid_ = 0;
};

} // namespace molk::harness
