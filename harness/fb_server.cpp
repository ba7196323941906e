/*
 * Drives the fbserver.sh script through runChild to start, restart and stop a Firebird server
 * whose files live in one folder. After each successful start or restart, readEnvironment loads
 * the address and process id that the script wrote to server.env in that folder.
 */
#include "harness/fb_server.h"

#include "harness/child_process.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace molk::harness {

FbServer::FbServer(std::filesystem::path script, std::filesystem::path dir)
    : script_(std::move(script)), dir_(std::move(dir)) {
    start("start");
}

FbServer::FbServer(std::filesystem::path script, std::filesystem::path dir, int port)
    : script_(std::move(script)), dir_(std::move(dir)) {
    // fbserver.sh restarts a server on the port recorded in its folder.
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "server.port") << port << "\n";
    start("restart");
}

void FbServer::start(const std::string& action) {
    try {
        run(action);
        readEnvironment();
    } catch (...) {
        runChild({"bash", script_.string(), "stop", dir_.string()});
        throw;
    }
}

FbServer::~FbServer() {
    try {
        const ChildResult r = runChild({"bash", script_.string(), "stop", dir_.string()});
        if (r.exitCode != 0)
            std::cerr << "stopping the Firebird server in " << dir_.string() << " failed:\n"
                      << r.err << r.out;
    } catch (const std::exception& e) {
        std::cerr << "stopping the Firebird server in " << dir_.string() << " failed: " << e.what() << "\n";
    }
}

void FbServer::restart() {
    run("restart");
    readEnvironment();
}

void FbServer::run(const std::string& action) {
    const ChildResult r = runChild({"bash", script_.string(), action, dir_.string()});
    if (r.exitCode != 0)
        throw std::runtime_error("fbserver.sh " + action + " " + dir_.string() + " failed:\n" + r.err +
                                 r.out);
}

void FbServer::readEnvironment() {
    // These are cleared first, so a server.env that lacks a key fails the check below instead of
    // keeping the previous server's values.
    hostPort_.clear();
    pid_ = 0;
    std::ifstream env(dir_ / "server.env");
    for (std::string line; std::getline(env, line);) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "MOLK_TEST_FB_SERVER")
            hostPort_ = value;
        else if (key == "MOLK_TEST_FB_PID")
            pid_ = std::stoi(value);
    }
    const std::size_t slash = hostPort_.find('/');
    // A server address without a '/' or a missing or non-positive pid fails; std::stoi on a
    // MOLK_TEST_FB_PID value that is not a number raises as well.
    if (slash == std::string::npos || pid_ <= 0)
        throw std::runtime_error("no server in " + (dir_ / "server.env").string());
    port_ = std::stoi(hostPort_.substr(slash + 1));
}

} // namespace molk::harness
