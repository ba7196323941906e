#include "private_server.h"

#include "test_support.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace molk::test {

namespace {

namespace fs = std::filesystem;

// fbserver.sh takes the lowest free port from 3051 on, so that every test run on the machine
// reaches for the same one, and a killed server's port is free for the next start until the
// server is back. Private servers take theirs from a range of their own instead, reserved
// by a lock on a file in /tmp, which every test process on the machine honours.
constexpr int kFirstPort = 3151;
constexpr int kPorts = 100;
constexpr int kStartAttempts = 5;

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

// An open file locked for `port`, or -1 when another process holds the port's lock.
int reservePort(int port) {
    const std::string lockFile = "/tmp/molk-private-fbserver-" + std::to_string(port) + ".lock";
    // Close-on-exec: a child (the server above all) must not keep the lock after this process.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The sockets ("socket:[INODE]") in /proc/net/tcp and tcp6 in `state` (01 established, 0A
// listening) whose local or remote port is `port`. Lines read "sl local_address rem_address
// st ... inode", addresses as HEXIP:HEXPORT.
std::set<std::string> sockets(const std::string& state, bool remoteEnd, int port) {
    std::set<std::string> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, st, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            const std::string& end = remoteEnd ? remote : local;
            const std::size_t colon = end.rfind(':');
            if (colon != std::string::npos && st == state &&
                std::stoi(end.substr(colon + 1), nullptr, 16) == port)
                found.insert("socket:[" + inode + "]");
        }
    }
    return found;
}

// Whether process `pid` holds one of `sockets`.
bool holdsOneOf(int pid, const std::set<std::string>& sockets) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(fd.path(), error);
        if (!error && sockets.count(target.string()) > 0)
            return true;
    }
    return false;
}

} // namespace

PrivateServer::PrivateServer() {
    std::string failures;
    // Start where other processes are unlikely to look first.
    const int offset = static_cast<int>(::getpid() % kPorts);
    int attempts = 0;
    for (int i = 0; i < kPorts && attempts < kStartAttempts; ++i) {
        const int port = kFirstPort + (offset + i) % kPorts;
        portLock_ = reservePort(port);
        if (portLock_ < 0)
            continue;
        ++attempts;
        if (startOn(port, failures))
            return;
        ::close(portLock_);
        portLock_ = -1;
    }
    throw std::runtime_error("cannot start a private Firebird server:\n" + failures);
}

PrivateServer::~PrivateServer() {
    server_.reset();
    if (portLock_ >= 0)
        ::close(portLock_);
}

bool PrivateServer::startOn(int port, std::string& failures) {
    static std::atomic<int> servers{0};
    try {
        server_.emplace(scriptsDir() / "fbserver.sh", tempDir() / ("fbserver-" + std::to_string(++servers)),
                        port);
    } catch (const std::exception& e) {
        failures += std::string(e.what()) + "\n";
        return false;
    }
    // Some other program may still have been on the port, and answered for the server.
    if (running(server_->pid()) && listensOnPort())
        return true;
    failures += "port " + std::to_string(port) + " is served by another process\n";
    server_.reset();
    return false;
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
    if (!listensOnPort())
        throw std::runtime_error("another process serves port " + std::to_string(server_->port()));
}

bool PrivateServer::listensOnPort() const {
    return holdsOneOf(server_->pid(), sockets("0A", false, server_->port()));
}

bool PrivateServer::connectedToItself() const {
    // A client end towards the server's port, held by the server process itself.
    return holdsOneOf(server_->pid(), sockets("01", true, server_->port()));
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
