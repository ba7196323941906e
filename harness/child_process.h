#pragma once
// Child processes for the tests and the benchmark: run one and collect what it wrote, its
// exit status, its peak memory and processor time; or leave one running in the background.

#include <cstdint>
#include <string>
#include <vector>

namespace molk::harness {

// CLOCK_MONOTONIC, which parent and children share.
std::int64_t monotonicNs();

struct ChildResult {
    int exitCode = -1;        // -1 when the child was killed by a signal
    std::string out;          // what it wrote on stdout
    std::string err;          // and on stderr
    std::int64_t startNs = 0; // monotonicNs() just before the fork
    std::int64_t wallNs = 0;  // from the fork until it was reaped
    long maxRssKb = 0;        // its peak resident set (ru_maxrss)
    std::int64_t cpuNs = 0;   // its user and system time
};

// Runs `argv` (argv[0] searched in PATH when it holds no '/') with the environment
// extended by `env` ("NAME=value"), stdin from /dev/null, and waits for it. Raises
// std::runtime_error when it cannot be started at all; a program that cannot be executed
// exits with 127.
ChildResult runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Raises when the child failed, with its stderr in the message.
const ChildResult& checked(const ChildResult& result, const std::string& what);

// "key=value" lines of a child's output.
std::string valueOf(const std::string& output, const std::string& key);
std::int64_t numberOf(const std::string& output, const std::string& key);

// A child left running in the background (a display server); it is stopped when the
// object goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::string& logFile);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    bool running();

private:
    int pid_ = -1;
};

} // namespace molk::harness
