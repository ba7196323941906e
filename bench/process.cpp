/*
 * Runs cases through the spawner and stops between cases. runMeasured puts the spawner before
 * argv, reads the two figures it prints after the program's own output, and cuts them off. The
 * signal handler only sets a flag, which throwIfInterrupted turns into an exception.
 */
#include "process.h"

#include <csignal>
#include <stdexcept>

namespace molk::bench {

namespace {

// Written from a signal handler, hence volatile sig_atomic_t.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

} // namespace

ChildResult runMeasured(const std::string& spawner, const std::vector<std::string>& argv,
                        const std::vector<std::string>& env) {
    std::vector<std::string> args{spawner};
    args.insert(args.end(), argv.begin(), argv.end());
    ChildResult result = runChild(args, env);
    // rfind finds the spawner's lines, which come last, even if the program printed the same text
    // earlier.
    const std::size_t tail = result.out.rfind("molk_spawn_maxrss_kb=");
    if (tail == std::string::npos)
        throw std::runtime_error(spawner + " reported nothing:\n" + result.err);
    result.maxRssKb = static_cast<long>(numberOf(result.out.substr(tail), "molk_spawn_maxrss_kb"));
    result.cpuNs = numberOf(result.out.substr(tail), "molk_spawn_cpu_ns");
    // Afterwards `out` holds only the program's own output.
    result.out.erase(tail);
    return result;
}

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void throwIfInterrupted() {
    if (interrupted)
        throw std::runtime_error("interrupted");
}

} // namespace molk::bench
