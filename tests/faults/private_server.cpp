#include "private_server.h"

#include "test_support.h"

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace molk::test {

namespace {

namespace fs = std::filesystem;

// True while the process exists and is not a zombie.
bool running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const std::size_t afterName = text.rfind(')');
    return afterName != std::string::npos && afterName + 2 < text.size() && text[afterName + 2] != 'Z' &&
           text[afterName + 2] != 'X';
}

} // namespace

PrivateServer::PrivateServer() {
    static std::atomic<int> servers{0};
    std::string failures;
    // Another process may take the port this one picked between its check and its bind.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            server_.emplace(scriptsDir() / "fbserver.sh",
                            tempDir() / ("fbserver-" + std::to_string(++servers)));
            if (running(server_->pid()))
                return;
            failures += "the server exited at once\n";
            server_.reset();
        } catch (const std::exception& e) {
            failures += std::string(e.what()) + "\n";
        }
    }
    throw std::runtime_error("cannot start a private Firebird server:\n" + failures);
}

std::string PrivateServer::path(const fs::path& db) const {
    return serverPath(server_->hostPort(), db);
}

void PrivateServer::kill() const {
    const int pid = server_->pid();
    ::kill(pid, SIGKILL);
    for (int waited = 0; running(pid) && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void PrivateServer::restart() {
    server_->restart();
}

bool PrivateServer::connectedToItself() const {
    // /proc/net/tcp: "sl local_address rem_address st ... inode", addresses as HEXIP:HEXPORT,
    // state 01 for an established connection. A client end towards the server's port...
    std::set<std::string> clientEnds;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            const std::size_t colon = remote.rfind(':');
            if (colon != std::string::npos && state == "01" &&
                std::stoi(remote.substr(colon + 1), nullptr, 16) == server_->port())
                clientEnds.insert("socket:[" + inode + "]");
        }
    }
    // ...held by the server process itself.
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(server_->pid()) + "/fd", error)) {
        const fs::path target = fs::read_symlink(fd.path(), error);
        if (!error && clientEnds.count(target.string()) > 0)
            return true;
    }
    return false;
}

KillOnStall::KillOnStall(const PrivateServer& server, std::chrono::seconds patience) {
    watcher_ = std::thread([this, &server, patience] {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!stop_) {
            if (server.connectedToItself()) {
                server.kill();
                killedOnStall_ = true;
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                server.kill();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

KillOnStall::~KillOnStall() {
    stop();
}

bool KillOnStall::stop() {
    stop_ = true;
    if (watcher_.joinable())
        watcher_.join();
    return killedOnStall_;
}

} // namespace molk::test
