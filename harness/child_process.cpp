/*
 * Forks and runs child programs for the harness. runChild builds the argument and environment
 * arrays before the fork, points the child's stdin at /dev/null and its stdout and stderr at two
 * close-on-exec pipes, then drains both pipes with poll until each reports end of file and reaps
 * the child with wait4 to get its status and resource use. checked, valueOf and numberOf read a
 * finished ChildResult. BackgroundProcess forks a long-running child that writes to a log file,
 * and its destructor stops it with SIGTERM, then SIGKILL.
 */
#include "harness/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace molk::harness {

namespace {

// Everything execve needs, made before the fork: after it the child may only call
// async-signal-safe functions.
struct ExecArgs {
    std::vector<std::string> argvStore;
    std::vector<std::string> envStore;
    std::vector<char*> argv;
    std::vector<char*> env;

    // A variable of the parent's environment is dropped when a name in extraEnv matches it, then
    // extraEnv is appended: with PATH=/a in environ and extraEnv {"PATH=/b"}, the child sees only
    // PATH=/b. The char* arrays point into argvStore and envStore, so those vectors must not
    // change after this constructor.
    ExecArgs(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
        : argvStore(args) {
        if (argvStore.empty())
            throw std::runtime_error("runChild: no program");
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& extra : extraEnv)
                replaced = replaced || extra.substr(0, extra.find('=')) == name;
            if (!replaced)
                envStore.push_back(entry);
        }
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
        for (std::string& a : argvStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envStore)
            env.push_back(e.data());
        env.push_back(nullptr);
    }

    // execve is used when argv[0] holds a '/', execvpe searches PATH otherwise; reaching
    // _exit(127) means the exec failed, and _exit skips the atexit handlers and stdio buffers the
    // child copied from the parent.
    [[noreturn]] void exec() {
        if (std::strchr(argv[0], '/') != nullptr)
            ::execve(argv[0], argv.data(), env.data());
        else
            ::execvpe(argv[0], argv.data(), env.data());
        _exit(127);
    }
};

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 clears that flag on the
        // copies it makes at descriptors 1 and 2, so only those stay open.
        if (::pipe2(fd, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeEnd(int i) {
        if (fd[i] >= 0)
            ::close(fd[i]);
        fd[i] = -1;
    }
};

} // namespace

std::int64_t monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

ChildResult runChild(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    ExecArgs exec(args, env);
    Pipe out;
    Pipe err;
    ChildResult result;
    result.startNs = monotonicNs();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        ::dup2(out.fd[1], 1);
        ::dup2(err.fd[1], 2);
        exec.exec();
    }
    // The parent drops its write ends, otherwise its own copies would keep the pipes open and the
    // reads below would never see end of file.
    out.closeEnd(1);
    err.closeEnd(1);

    // Both pipes are read in one loop because reading one to its end first could stall: the child
    // may block writing to the other once that pipe's buffer is full.
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll ignores an entry with a negative fd, so a finished pipe is skipped from now
                // on; a read error other than EINTR ends that stream as end of file does.
                fds[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    rusage usage{};
    // wait4 returns the resource use of this child alone; it is retried on EINTR.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    }
    result.wallNs = monotonicNs() - result.startNs;
    result.maxRssKb = usage.ru_maxrss;
    const auto ns = [](const timeval& t) {
        // For example, 1 s and 500 µs give 1'000'000'000 + 500'000 = 1'000'500'000 ns.
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_usec * 1000;
    };
    result.cpuNs = ns(usage.ru_utime) + ns(usage.ru_stime);
    // A child ended by a signal gets -1, which checked then reports as a failure.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

const ChildResult& checked(const ChildResult& result, const std::string& what) {
    if (result.exitCode != 0)
        throw std::runtime_error(what + " failed (exit " + std::to_string(result.exitCode) + "):\n" +
                                 result.err + result.out);
    return result;
}

// Returns the rest of the first line that starts with key followed by '=': for "a=1\nb=22\n" and
// key b it gives "22". The '=' is part of the match, so key b does not match a line "bb=3".
std::string valueOf(const std::string& output, const std::string& key) {
    const std::string prefix = key + "=";
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        if (output.compare(at, prefix.size(), prefix) == 0)
            return output.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    throw std::runtime_error("no " + key + " in:\n" + output);
}

std::int64_t numberOf(const std::string& output, const std::string& key) {
    // std::stoll raises std::invalid_argument or std::out_of_range when the value does not start
    // with a number; text after the digits is ignored.
    return std::stoll(valueOf(output, key));
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& args, const std::string& logFile) {
    ExecArgs exec(args, {});
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // A group of its own: a Ctrl-C meant for the benchmark must not take it down first.
        ::setpgid(0, 0);
        const int devNull = ::open("/dev/null", O_RDONLY);
        // The log is truncated on each start; when it cannot be opened, the child keeps the
        // parent's stdout and stderr.
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        exec.exec();
    }
    pid_ = pid;
}

bool BackgroundProcess::running() {
    if (pid_ < 0)
        return false;
    int status = 0;
    // Once the child is reaped, pid_ becomes -1, so the destructor sends no signal to that pid
    // afterwards.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

BackgroundProcess::~BackgroundProcess() {
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    // The loop checks up to 100 times, 20 ms apart (about two seconds), before it sends SIGKILL;
    // the final blocking waitpid then reaps the child.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        ::usleep(20'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace molk::harness
