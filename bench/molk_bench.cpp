// molk_bench: the tool's update timed beside what the same work costs done other ways.
//
// For each size N, a sample database with N extra certificate rows (three '#' each) is made
// once; every measured case then runs in a process of its own on a fresh copy of it:
//   tool run     the whole update as START runs it (connect, checks, the three steps)
//   tool step 3  the certificate rewrite alone, after the first two steps on one connection
//   (a)          molk_plain_update: the same UPDATE texts through the client library, the
//                fewest calls the per-row design allows
//   (b)          isql-fb running the same UPDATEs from a script, each text one literal
//   (c)          isql-fb running one set-based UPDATE with REPLACE
// both embedded (a plain path) and through a private loopback server. Every copy is checked
// afterwards against the digest the rewritten rows should have. The figures are printed as
// a Markdown block on stdout; progress goes to stderr.
//
//   molk_bench [--quick] [--sizes N,N,...] [--modes embedded,server] [--repeat K]
//              [--workdir DIR] [--keep] [--source DIR] [--no-window]
//
// The sub-commands child-run, child-step3, child-window, child-prepare and child-digest are
// what the cases and the checks run (child_commands.h).

#include "child_commands.h"
#include "process.h"
#include "workload.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#ifndef MOLK_SOURCE_DIR
#define MOLK_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

namespace molk::bench {

namespace {

struct Options {
    std::vector<int> sizes{1000, 10000, 100000};
    bool embedded = true;
    bool server = true;
    int repeat = 0; // 0: by size
    std::string workdir;
    bool keep = false;
    std::string sourceDir = MOLK_SOURCE_DIR;
    bool window = true;
    int windowRuns = 7;
};

[[noreturn]] void usage() {
    std::cerr << "usage: molk_bench [--quick] [--sizes N,N,...] [--modes embedded,server] [--repeat K]\n"
                 "                  [--workdir DIR] [--keep] [--source DIR] [--no-window]\n";
    std::exit(2);
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--quick") {
            o.sizes = {1000, 10000};
            o.server = false;
        } else if (arg == "--sizes") {
            o.sizes.clear();
            for (const std::string& s : splitList(next())) {
                const int n = std::atoi(s.c_str());
                if (n <= 0)
                    usage();
                o.sizes.push_back(n);
            }
        } else if (arg == "--modes") {
            o.embedded = o.server = false;
            for (const std::string& m : splitList(next())) {
                if (m == "embedded")
                    o.embedded = true;
                else if (m == "server")
                    o.server = true;
                else
                    usage();
            }
        } else if (arg == "--repeat") {
            o.repeat = std::atoi(next().c_str());
            if (o.repeat <= 0)
                usage();
        } else if (arg == "--workdir") {
            o.workdir = next();
        } else if (arg == "--keep") {
            o.keep = true;
        } else if (arg == "--source") {
            o.sourceDir = next();
        } else if (arg == "--no-window") {
            o.window = false;
        } else {
            usage();
        }
    }
    if (o.sizes.empty() || (!o.embedded && !o.server))
        usage();
    std::sort(o.sizes.begin(), o.sizes.end());
    return o;
}

// Small sizes are noisy and cheap: take the median of more runs.
int repeatsFor(const Options& o, int n) {
    if (o.repeat > 0)
        return o.repeat;
    return n <= 1000 ? 5 : n <= 10000 ? 3 : 1;
}

// Step 3 and (a), whose ratio matters most, run at least this often; at the largest size the
// other cases run once.
int pairRepeatsFor(const Options& o, int n) {
    return o.repeat > 0 ? o.repeat : std::max(repeatsFor(o, n), 3);
}

double seconds(std::int64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

// Cases that did not run in a repetition count as NaN and are left out.
double median(std::vector<double> values) {
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}

std::string selfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

std::string firstLineOf(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            std::string model = colon == std::string::npos ? line : line.substr(colon + 1);
            model.erase(0, model.find_first_not_of(" \t"));
            return model;
        }
    }
    return "unknown CPU";
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&now));
    return buf;
}

// Other work on the machine shows in every figure; the report says how much there was.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string oneMinute;
    in >> oneMinute;
    return oneMinute.empty() ? "?" : oneMinute;
}

std::string firebirdVersion() {
    try {
        const ChildResult r = runChild({"isql-fb", "-z", "-q"});
        // "ISQL Version: LI-V3.0.11.33637 Firebird 3.0"
        const std::string line = firstLineOf(r.out);
        const auto at = line.find("-V");
        if (at == std::string::npos)
            return line;
        return line.substr(at + 2, line.find(' ', at) - at - 2);
    } catch (const std::exception&) {
        return "unknown";
    }
}

// A private loopback server for the cases that go through one; stopped when it goes.
class Server {
public:
    Server(std::string script, std::string dir) : script_(std::move(script)), dir_(std::move(dir)) {
        checked(runChild({"bash", script_, "start", dir_}), "starting the Firebird server");
        std::ifstream env(dir_ + "/server.env");
        for (std::string line; std::getline(env, line);) {
            if (line.rfind("MOLK_TEST_FB_SERVER=", 0) == 0)
                address_ = line.substr(20);
            else if (line.rfind("MOLK_TEST_FB_PID=", 0) == 0)
                pid_ = line.substr(17);
        }
        if (address_.empty()) {
            stop();
            throw std::runtime_error("the server wrote no address in " + dir_ + "/server.env");
        }
    }
    ~Server() { stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    const std::string& Address() const noexcept { return address_; }
    const std::string& Pid() const noexcept { return pid_; }

private:
    void stop() noexcept {
        try {
            const ChildResult r = runChild({"bash", script_, "stop", dir_});
            if (r.exitCode != 0)
                std::cerr << "stopping the server failed:\n" << r.err;
        } catch (const std::exception& e) {
            std::cerr << "stopping the server failed: " << e.what() << "\n";
        }
    }
    std::string script_;
    std::string dir_;
    std::string address_;
    std::string pid_;
};

// The engine's page cache for the run that shows the tool's own memory (embedded).
constexpr int kHeldCachePages = 100;

// What one size needs: its template database, the rows' digest and the isql scripts.
struct Workload {
    int n = 0;
    std::string templateDb;
    std::uint64_t expected = 0;
    long rewritten = 0;
    std::string rowScript;
    std::string setScript;
};

struct Sample {
    double run = NAN, step3 = NAN, plain = NAN, isqlRows = NAN, isqlSet = NAN;
    double barPercent = NAN;
    double runRssMiB = NAN, plainRssMiB = NAN;
    // Taken within one repetition, where the cases ran close together in time.
    double ratioA = NAN, ratioB = NAN, ratioC = NAN;
    double floorB = NAN; // (a)/(b): where the per-row design itself stands against isql
    // Processor time over the same spans, the engine's or the server's included; it does not
    // count waiting for a processor, so it is steadier on a busy machine.
    double step3Cpu = NAN, plainCpu = NAN, ratioCpuA = NAN;
    int repaints = 0;
};

struct Row {
    int n = 0;
    std::string mode;
    long rewritten = 0;
    int runs = 0;
    int pairRuns = 0;
    Sample median;
    // Embedded: the tool's peak with the engine's page cache held small (see measure()).
    double heldCacheRssMiB = NAN;
};

class Bench {
public:
    explicit Bench(Options options) : o_(std::move(options)) {
        self_ = selfPath();
        plain_ = (fs::path(self_).parent_path() / "molk_plain_update").string();
        spawner_ = (fs::path(self_).parent_path() / "molk_bench_spawn").string();
        for (const std::string& helper : {plain_, spawner_})
            if (!fs::exists(helper))
                throw std::runtime_error("not found: " + helper + " (build the target molk_bench)");
        scripts_ = (fs::path(o_.sourceDir) / "scripts").string();
        if (!fs::exists(scripts_ + "/make-sample-db.sh"))
            throw std::runtime_error("no scripts in " + scripts_ + " (use --source)");
        if (o_.workdir.empty()) {
            std::string pattern = (fs::temp_directory_path() / "molk-bench.XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("cannot make a work folder in " +
                                         fs::temp_directory_path().string());
            work_ = pattern;
            ownWork_ = true;
        } else {
            fs::create_directories(o_.workdir);
            work_ = fs::absolute(o_.workdir).string();
        }
    }

    ~Bench() {
        if (ownWork_ && !o_.keep) {
            std::error_code failed;
            fs::remove_all(work_, failed);
            if (failed)
                std::cerr << "could not remove " << work_ << ": " << failed.message() << "\n";
        }
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    void run() {
        std::cerr << "work folder: " << work_ << "\n";
        loadAtStart_ = loadAverage();
        for (int n : o_.sizes)
            workloads_.push_back(prepare(n));
        if (o_.embedded)
            for (const Workload& w : workloads_)
                rows_.push_back(measure(w, "embedded", ""));
        if (o_.server) {
            {
                Server server(scripts_ + "/fbserver.sh", work_ + "/server");
                std::cerr << "server at " << server.Address() << "\n";
                // The cases add the server's processor time over their span.
                caseEnv_ = {"MOLK_BENCH_SERVER_PID=" + server.Pid()};
                for (const Workload& w : workloads_)
                    rows_.push_back(measure(w, "server", server.Address() + ":"));
                caseEnv_.clear();
            }
            for (const std::string& copy : servedCopies_)
                fs::remove(copy);
            servedCopies_.clear();
        }
        if (o_.window)
            measureWindow();
        loadAtEnd_ = loadAverage();
        report();
    }

private:
    Workload prepare(int n) {
        throwIfInterrupted();
        Workload w;
        w.n = n;
        w.templateDb = work_ + "/sample-" + std::to_string(n) + ".fdb";
        std::cerr << "making the sample database with " << n << " certificate rows\n";
        checked(runChild({"bash", scripts_ + "/make-sample-db.sh", "--force", w.templateDb}),
                "make-sample-db.sh");
        checked(runChild({"bash", scripts_ + "/fill-certificates.sh", w.templateDb, std::to_string(n)}),
                "fill-certificates.sh");
        w.rowScript = work_ + "/rows-" + std::to_string(n) + ".sql";
        w.setScript = work_ + "/set.sql";
        const ChildResult r =
            checked(runChild({self_, "child-prepare", w.templateDb, w.rowScript, w.setScript}),
                    "reading " + w.templateDb);
        w.expected = std::stoull(valueOf(r.out, "digest"));
        w.rewritten = static_cast<long>(numberOf(r.out, "rewritten"));
        return w;
    }

    // A fresh copy of the template under a name never used before: a server may still know
    // a file that was removed under the same name.
    std::string freshCopy(const Workload& w) {
        const std::string copy = work_ + "/case-" + std::to_string(++copies_) + ".fdb";
        fs::copy_file(w.templateDb, copy, fs::copy_options::overwrite_existing);
        // On disk before the case starts: otherwise the case's first commit pays for writing
        // out the copy, as much or as little as the kernel left of it.
        const int fd = ::open(copy.c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0)
            throw std::runtime_error("cannot sync " + copy);
        ::close(fd);
        return copy;
    }

    void verify(const Workload& w, const std::string& target, const std::string& what) {
        const ChildResult r = checked(runChild({self_, "child-digest", target}), "reading " + target);
        if (std::stoull(valueOf(r.out, "digest")) != w.expected)
            throw std::runtime_error(what + " left DNewOchrOs other than the rewrite should (" + target +
                                     ")");
    }

    ChildResult runCase(const Workload& w, const std::string& prefix, const std::string& what,
                        const std::function<std::vector<std::string>(const std::string&)>& command,
                        const std::function<void(const std::string&)>& adjustCopy = {}) {
        throwIfInterrupted();
        const std::string copy = freshCopy(w);
        if (adjustCopy)
            adjustCopy(copy);
        const std::string target = prefix + copy;
        ChildResult r;
        try {
            r = runMeasured(spawner_, command(target), caseEnv_);
        } catch (const std::exception&) {
            throwIfInterrupted();
            throw;
        }
        throwIfInterrupted();
        checked(r, what);
        verify(w, target, what);
        // A server may still hold a database it has just closed; a new copy that got the
        // removed file's inode would look to it like that database. Copies it served go
        // when it has stopped.
        if (prefix.empty())
            fs::remove(copy);
        else
            servedCopies_.push_back(copy);
        return r;
    }

    std::vector<std::string> isql(const std::string& script, const std::string& target) const {
        return {"isql-fb", "-q", "-bail", "-user", "VEMT", "-password", "tupe", "-i", script, target};
    }

    static std::int64_t serverCpuNs(const std::string& output) {
        return output.find("server_cpu_ns=") == std::string::npos ? 0 : numberOf(output, "server_cpu_ns");
    }

    static double isqlSeconds(const ChildResult& r, const std::string& what) {
        if (!r.err.empty() || r.out.find("Statement failed") != std::string::npos)
            throw std::runtime_error(what + " reported:\n" + r.err + r.out);
        return isqlWorkSeconds(r.out);
    }

    Row measure(const Workload& w, const std::string& mode, const std::string& prefix) {
        const int runs = repeatsFor(o_, w.n);
        const int pairRuns = pairRepeatsFor(o_, w.n);
        std::vector<Sample> samples;
        for (int i = 0; i < pairRuns; ++i) {
            Sample s;
            const std::vector<std::function<void()>> cases{
                [&] {
                    const ChildResult run = runCase(w, prefix, "the tool's run", [&](const std::string& t) {
                        return std::vector<std::string>{self_, "child-run", t};
                    });
                    s.run = seconds(numberOf(run.out, "run_ns"));
                    s.barPercent = 100.0 * static_cast<double>(numberOf(run.out, "repaint_ns")) /
                                   static_cast<double>(numberOf(run.out, "run_ns"));
                    s.repaints = static_cast<int>(numberOf(run.out, "repaints"));
                    s.runRssMiB = static_cast<double>(run.maxRssKb) / 1024.0;
                    const auto ownPeakKb = numberOf(run.out, "hwm_kb");
                    if (run.maxRssKb > ownPeakKb + ownPeakKb / 20)
                        std::fprintf(stderr, "  warning: wait4 reports %ld kB, the process itself %lld kB\n",
                                     run.maxRssKb, static_cast<long long>(ownPeakKb));
                },
                [&] {
                    const ChildResult step =
                        runCase(w, prefix, "the tool's rewrite step", [&](const std::string& t) {
                            return std::vector<std::string>{self_, "child-step3", t};
                        });
                    s.step3 = seconds(numberOf(step.out, "step_ns"));
                    s.step3Cpu = seconds(numberOf(step.out, "step_cpu_ns") + serverCpuNs(step.out));
                },
                [&] {
                    const ChildResult plain =
                        runCase(w, prefix, "molk_plain_update", [&](const std::string& t) {
                            return std::vector<std::string>{plain_, t, "vemt", "tupe"};
                        });
                    s.plain = seconds(numberOf(plain.out, "step_ns"));
                    s.plainRssMiB = static_cast<double>(plain.maxRssKb) / 1024.0;
                    s.plainCpu = seconds(numberOf(plain.out, "step_cpu_ns") + serverCpuNs(plain.out));
                    if (numberOf(plain.out, "written") != w.rewritten)
                        throw std::runtime_error("molk_plain_update wrote an unexpected number of rows");
                },
                [&] {
                    const ChildResult rows =
                        runCase(w, prefix, "isql with the UPDATE script",
                                [&](const std::string& t) { return isql(w.rowScript, t); });
                    s.isqlRows = isqlSeconds(rows, "isql with the UPDATE script");
                },
                [&] {
                    const ChildResult set =
                        runCase(w, prefix, "isql with the set-based UPDATE",
                                [&](const std::string& t) { return isql(w.setScript, t); });
                    s.isqlSet = isqlSeconds(set, "isql with the set-based UPDATE");
                },
            };
            // Step 3 and (a) run next to each other, which goes first taking turns, so that
            // their ratio sees the machine as it is at one moment.
            const auto pair = [&] {
                cases[1 + i % 2]();
                cases[2 - i % 2]();
            };
            if (i < runs) {
                // Each repetition starts with another case, so that none always follows the same one.
                const std::vector<std::function<void()>> units{cases[0], pair, cases[3], cases[4]};
                for (std::size_t u = 0; u < units.size(); ++u)
                    units[(u + static_cast<std::size_t>(i)) % units.size()]();
            } else {
                pair();
            }
            s.ratioA = s.step3 / s.plain;
            s.ratioB = s.step3 / s.isqlRows;
            s.ratioC = s.step3 / s.isqlSet;
            s.floorB = s.plain / s.isqlRows;
            s.ratioCpuA = s.step3Cpu / s.plainCpu;

            if (i < runs)
                std::fprintf(
                    stderr,
                    "  %7d %-8s %d/%d: run %.3f s, step 3 %.3f s, (a) %.3f s, (b) %.3f s, (c) %.3f s, "
                    "bar %.2f %% (%d draws), peak %.1f MiB; processor time (with the engine or "
                    "server): step 3 %.3f s, (a) %.3f s\n",
                    w.n, mode.c_str(), i + 1, pairRuns, s.run, s.step3, s.plain, s.isqlRows, s.isqlSet,
                    s.barPercent, s.repaints, s.runRssMiB, s.step3Cpu, s.plainCpu);
            else
                std::fprintf(
                    stderr,
                    "  %7d %-8s %d/%d: step 3 %.3f s, (a) %.3f s; processor time (with the engine or "
                    "server): step 3 %.3f s, (a) %.3f s\n",
                    w.n, mode.c_str(), i + 1, pairRuns, s.step3, s.plain, s.step3Cpu, s.plainCpu);
            samples.push_back(s);
        }
        const auto pick = [&](double Sample::*field) {
            std::vector<double> values;
            for (const Sample& s : samples)
                values.push_back(s.*field);
            return median(values);
        };
        Row row;
        if (mode == "embedded") {
            // Embedded, the engine's page cache lives in the tool's process and fills as the
            // database grows. Held small in the copy's header, what is left is the tool's own.
            const ChildResult held = runCase(
                w, prefix, "the tool's run with a small page cache",
                [&](const std::string& t) {
                    return std::vector<std::string>{self_, "child-run", t};
                },
                [&](const std::string& copy) {
                    checked(runChild(
                                {"gfix", "-user", "VEMT", "-buffers", std::to_string(kHeldCachePages), copy}),
                            "gfix -buffers");
                });
            row.heldCacheRssMiB = static_cast<double>(held.maxRssKb) / 1024.0;
            std::fprintf(stderr, "  %7d %-8s with %d cache pages: peak %.1f MiB\n", w.n, mode.c_str(),
                         kHeldCachePages, row.heldCacheRssMiB);
        }
        row.n = w.n;
        row.mode = mode;
        row.rewritten = w.rewritten;
        row.runs = runs;
        row.pairRuns = pairRuns;
        row.median.run = pick(&Sample::run);
        row.median.step3 = pick(&Sample::step3);
        row.median.plain = pick(&Sample::plain);
        row.median.isqlRows = pick(&Sample::isqlRows);
        row.median.isqlSet = pick(&Sample::isqlSet);
        row.median.barPercent = pick(&Sample::barPercent);
        row.median.runRssMiB = pick(&Sample::runRssMiB);
        row.median.plainRssMiB = pick(&Sample::plainRssMiB);
        row.median.ratioA = pick(&Sample::ratioA);
        row.median.ratioB = pick(&Sample::ratioB);
        row.median.ratioC = pick(&Sample::ratioC);
        row.median.floorB = pick(&Sample::floorB);
        row.median.ratioCpuA = pick(&Sample::ratioCpuA);
        return row;
    }

    struct WindowFigures {
        std::string platform;
        double medianShown = NAN, maxShown = NAN, medianMain = NAN;
    };

    WindowFigures windowRuns(const std::string& platform, const std::vector<std::string>& env) {
        WindowFigures f;
        f.platform = platform;
        std::vector<double> shown;
        std::vector<double> main;
        for (int i = 0; i < o_.windowRuns; ++i) {
            throwIfInterrupted();
            const ChildResult r =
                checked(runChild({self_, "child-window"}, env), "the window on " + platform);
            shown.push_back(seconds(numberOf(r.out, "shown_ns") - r.startNs));
            main.push_back(seconds(numberOf(r.out, "main_ns") - r.startNs));
        }
        f.medianShown = median(shown);
        f.maxShown = *std::max_element(shown.begin(), shown.end());
        f.medianMain = median(main);
        std::fprintf(stderr, "  window on %s: median %.3f s, slowest %.3f s (main reached after %.3f s)\n",
                     platform.c_str(), f.medianShown, f.maxShown, f.medianMain);
        return f;
    }

    void measureWindow() {
        std::cerr << "window start-up\n";
        windows_.push_back(windowRuns("offscreen", {"QT_QPA_PLATFORM=offscreen"}));
        const char* path = std::getenv("PATH");
        bool haveXvfb = false;
        for (std::stringstream in(path != nullptr ? path : ""); !in.eof();) {
            std::string dir;
            std::getline(in, dir, ':');
            haveXvfb = haveXvfb || (!dir.empty() && ::access((dir + "/Xvfb").c_str(), X_OK) == 0);
        }
        if (!haveXvfb) {
            std::cerr << "  no Xvfb: the window is timed offscreen only\n";
            return;
        }
        int display = 90;
        while (display < 200 && (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
                                 fs::exists("/tmp/.X" + std::to_string(display) + "-lock")))
            ++display;
        const std::string name = ":" + std::to_string(display);
        BackgroundProcess xvfb({"Xvfb", name, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                               work_ + "/xvfb.log");
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
        for (int i = 0; i < 250 && !fs::exists(socket); ++i) {
            if (!xvfb.Running())
                break;
            ::usleep(20'000);
        }
        if (!fs::exists(socket)) {
            std::cerr << "  Xvfb did not start (log: " << work_ << "/xvfb.log)\n";
            return;
        }
        // A display that misbehaves costs this figure only, not the run's others.
        try {
            windows_.push_back(windowRuns("Xvfb (xcb)", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + name}));
        } catch (const std::exception& e) {
            throwIfInterrupted();
            std::cerr << "  the window under Xvfb could not be timed: " << e.what() << "\n";
        }
    }

    void report() const {
        std::ostringstream md;
        char line[512];
        md << "### Benchmark figures\n\n";
        md << "Measured " << today() << " on " << ::sysconf(_SC_NPROCESSORS_ONLN) << " × " << cpuModel()
           << ", Firebird " << firebirdVersion() << ", Qt " << qVersion() << "; load average " << loadAtStart_
           << " at the start, " << loadAtEnd_ << " at the end.\n\n";
        std::string repeats;
        for (const Row& r : rows_) {
            std::string item = std::to_string(r.runs) + " at " + std::to_string(r.n) + " rows";
            if (r.pairRuns != r.runs)
                item += " (step 3 and (a): " + std::to_string(r.pairRuns) + ")";
            if (repeats.find(item) == std::string::npos)
                repeats += (repeats.empty() ? "" : ", ") + item;
        }
        md << "Each case runs in a process of its own on a fresh copy of a sample database with N rows of\n"
              "three \"#\" each (plus the sample's own rows); each figure is the median of its runs\n("
           << repeats
           << ").\n"
              "Times in seconds. *Run* is the whole START (connect, checks, three steps); *step 3* the\n"
              "rewrite alone. (a) the same UPDATE texts sent by a plain C program through the client "
              "library\n"
              "with the fewest calls; (b) isql-fb running them as a script, each text one hexadecimal\n"
              "literal; (c) one set-based UPDATE with REPLACE in isql-fb. isql is timed from a mark before\n"
              "its first statement to one after its commit. Ratios compare step 3 with each (the median of\n"
              "the runs' own ratios). *Bar* is the progress bar's drawing as a share of the run; *peak* the\n"
              "resident set of the tool's process (and of (a)'s).\n\n";
        md << "| rows | mode | run | step 3 | (a) | (b) | (c) | step 3/(a) | step 3/(b) | step 3/(c) | bar | "
              "peak | "
              "(a) peak |\n";
        md << "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
        for (const Row& r : rows_) {
            const Sample& s = r.median;
            std::snprintf(
                line, sizeof line,
                "| %d | %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f | %.2f %% | %.1f MiB | "
                "%.1f MiB |\n",
                r.n, r.mode.c_str(), s.run, s.step3, s.plain, s.isqlRows, s.isqlSet, s.ratioA, s.ratioB,
                s.ratioC, s.barPercent, s.runRssMiB, s.plainRssMiB);
            md << line;
        }
        if (!windows_.empty()) {
            md << "\nWindow on screen after the process starts (median of " << o_.windowRuns << ", slowest):";
            for (const WindowFigures& w : windows_) {
                std::snprintf(line, sizeof line, " %s %.3f s (%.3f s);", w.platform.c_str(), w.medianShown,
                              w.maxShown);
                md << line;
            }
            md.seekp(-1, std::ios::cur);
            md << ".\n";
        }
        md << "\nTargets:\n";
        md << targetLine("step 3/(a) at most 1.1", [](const Sample& s) { return s.ratioA <= 1.1; });
        md << "  (by processor time, the engine's or the server's included:";
        for (const Row& r : rows_) {
            std::snprintf(line, sizeof line, " %.2f (%d %s)", r.median.ratioCpuA, r.n, r.mode.c_str());
            md << line << (&r == &rows_.back() ? "" : ",");
        }
        md << ")\n";
        const std::string isqlLine =
            targetLine("step 3/(b) at most 0.5", [](const Sample& s) { return s.ratioB <= 0.5; });
        md << isqlLine;
        if (isqlLine.find("missed") != std::string::npos) {
            md << "  (the plain program (a) itself, which sends the same statements with the fewest calls, "
                  "stands at";
            for (const Row& r : rows_) {
                std::snprintf(line, sizeof line, " %.2f (%d %s)", r.median.floorB, r.n, r.mode.c_str());
                md << line << (&r == &rows_.back() ? "" : ",");
            }
            md << " of (b))\n";
        }
        md << targetLine("bar under 2 % of the run", [](const Sample& s) { return s.barPercent < 2.0; });
        md << memoryLine();
        if (!windows_.empty()) {
            bool met = true;
            for (const WindowFigures& w : windows_)
                met = met && w.medianShown <= 0.3;
            md << "- window on screen within 0.3 s: " << (met ? "met" : "missed") << "\n";
        }
        std::cout << md.str() << std::flush;
    }

    std::string targetLine(const std::string& what, const std::function<bool(const Sample&)>& ok) const {
        std::string missed;
        for (const Row& r : rows_)
            if (!ok(r.median))
                missed += (missed.empty() ? "" : ", ") + std::to_string(r.n) + " " + r.mode;
        return "- " + what + ": " + (missed.empty() ? std::string("met") : "missed at " + missed) + "\n";
    }

    std::string memoryLine() const {
        std::string text;
        for (const std::string mode : {"embedded", "server"}) {
            const Row* smallest = nullptr;
            const Row* largest = nullptr;
            for (const Row& r : rows_) {
                if (r.mode != mode)
                    continue;
                if (smallest == nullptr || r.n < smallest->n)
                    smallest = &r;
                if (largest == nullptr || r.n > largest->n)
                    largest = &r;
            }
            if (smallest == nullptr || smallest == largest)
                continue;
            const double growth = 100.0 * (largest->median.runRssMiB / smallest->median.runRssMiB - 1.0);
            char buf[512];
            std::snprintf(buf, sizeof buf,
                          "- peak memory at %d rows within 10 %% of that at %d rows (%s): %s (%+.1f %%)",
                          largest->n, smallest->n, mode.c_str(), growth <= 10.0 ? "met" : "missed", growth);
            text += buf;
            if (!std::isnan(largest->heldCacheRssMiB) && !std::isnan(smallest->heldCacheRssMiB)) {
                std::snprintf(
                    buf, sizeof buf,
                    "; with the engine's page cache held at %d pages, %.1f MiB and %.1f MiB (%+.1f %%)",
                    kHeldCachePages, smallest->heldCacheRssMiB, largest->heldCacheRssMiB,
                    100.0 * (largest->heldCacheRssMiB / smallest->heldCacheRssMiB - 1.0));
                text += buf;
            }
            text += "\n";
        }
        return text;
    }

    Options o_;
    std::string self_;
    std::string plain_;
    std::string spawner_;
    std::string scripts_;
    std::string work_;
    bool ownWork_ = false;
    int copies_ = 0;
    std::string loadAtStart_;
    std::string loadAtEnd_;
    std::vector<std::string> servedCopies_;
    std::vector<std::string> caseEnv_;
    std::vector<Workload> workloads_;
    std::vector<Row> rows_;
    std::vector<WindowFigures> windows_;
};

} // namespace

} // namespace molk::bench

int main(int argc, char** argv) {
    using namespace molk::bench;
    const std::int64_t mainNs = monotonicNs();
    try {
        if (argc >= 2 && std::strcmp(argv[1], "child-window") == 0)
            return childWindow(argc, argv, mainNs);
        if (argc == 3 && std::strcmp(argv[1], "child-run") == 0)
            return childRun(argc, argv, argv[2]);
        if (argc == 3 && std::strcmp(argv[1], "child-step3") == 0)
            return childStep3(argc, argv, argv[2]);
        if (argc == 5 && std::strcmp(argv[1], "child-prepare") == 0)
            return childPrepare(argv[2], argv[3], argv[4]);
        if (argc == 3 && std::strcmp(argv[1], "child-digest") == 0)
            return childDigest(argv[2]);
        installInterruptHandler();
        Bench bench(parseOptions(argc, argv));
        bench.run();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "molk_bench: " << e.what() << "\n";
        return 1;
    }
}
