/*
 * Runs every benchmark case as a separate measured child process and reduces the figures to
 * medians. The Bench constructor finds the helper binaries next to this executable and the scripts
 * folder, then picks or creates the work folder. run builds one Workload per size and measures
 * each size embedded, then through a private server, then times the window's start-up. Each case
 * goes through runCase: a fresh copy that has been synced to disk, the command spawned through
 * molk_bench_spawn, its output checked, and its digest verified. The copy is then removed, or kept
 * until the server has gone. measure gathers one Sample per repetition and keeps the median of
 * each field in a Row.
 */
#include "measure.h"

#include "harness/fb_server.h"
#include "harness/temp_folder.h"
#include "process.h"
#include "workload.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace molk::bench {

namespace {

double seconds(std::int64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

// Cases that did not run in a repetition count as NaN and are left out.
double median(std::vector<double> values) {
    // NaN entries are dropped, and an empty set gives NaN. {3, NaN, 1, 2} sorts to {1,2,3}, so m=1
    // and the result is 2; {1,2,3,4} gives m=2, so the result is (2+3)/2 = 2.5.
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}

std::string selfPath() {
    // The running binary's own path, so that the children run the same code through its child-*
    // sub-commands.
    return fs::read_symlink("/proc/self/exe").string();
}

// Other work on the machine shows in every figure; the report says how much there was.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string oneMinute;
    in >> oneMinute;
    // The first field of /proc/loadavg is the one-minute average; "?" stands for a file that could
    // not be read.
    return oneMinute.empty() ? "?" : oneMinute;
}

// What one size needs: its template database, the rows' digest and the isql scripts.
struct Workload {
    int n = 0;
    std::string templateDb;
    // expected is the digest the rows must show after any correct rewrite; rewritten is the count
    // molk_plain_update must report as written.
    std::uint64_t expected = 0;
    long rewritten = 0;
    std::string rowScript;
    std::string setScript;
};

class Bench {
public:
    // Throws runtime_error when either helper binary or make-sample-db.sh is missing, before
    // anything is created.
    explicit Bench(const Options& options) : o_(options) {
        self_ = selfPath();
        plain_ = (fs::path(self_).parent_path() / "molk_plain_update").string();
        spawner_ = (fs::path(self_).parent_path() / "molk_bench_spawn").string();
        for (const std::string& helper : {plain_, spawner_})
            if (!fs::exists(helper))
                throw std::runtime_error("not found: " + helper + " (build the target molk_bench)");
        scripts_ = (fs::path(o_.sourceDir) / "scripts").string();
        if (!fs::exists(scripts_ + "/make-sample-db.sh"))
            throw std::runtime_error("no scripts in " + scripts_ + " (use --source)");
        // With no workdir given, a TempFolder prefixed "molk-bench." is owned and kept only when
        // asked; otherwise the given folder is created if needed and used by absolute path.
        if (o_.workdir.empty()) {
            ownWork_.emplace("molk-bench.", o_.keep);
            work_ = ownWork_->path().string();
        } else {
            fs::create_directories(o_.workdir);
            work_ = fs::absolute(o_.workdir).string();
        }
    }

    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Every size is prepared before any case runs; the embedded rows come before the server rows
    // in results_.rows.
    Results run() {
        std::cerr << "work folder: " << work_ << "\n";
        // Recorded as 0 when the window figures are switched off.
        results_.windowRuns = o_.window ? o_.windowRuns : 0;
        results_.loadAtStart = loadAverage();
        for (int n : o_.sizes)
            workloads_.push_back(prepare(n));
        if (o_.embedded)
            for (const Workload& w : workloads_)
                results_.rows.push_back(measure(w, "embedded", ""));
        if (o_.server) {
            {
                // A private loopback server for the cases that go through one.
                const harness::FbServer server(scripts_ + "/fbserver.sh", work_ + "/server");
                std::cerr << "server at " << server.hostPort() << "\n";
                // The cases add the server's processor time over their span.
                caseEnv_ = {"MOLK_BENCH_SERVER_PID=" + std::to_string(server.pid())};
                for (const Workload& w : workloads_)
                    results_.rows.push_back(measure(w, "server", server.hostPort() + ":"));
                caseEnv_.clear();
            }
            // Runs after the block that holds the server has ended, per the rule in runCase.
            for (const std::string& copy : servedCopies_)
                fs::remove(copy);
            servedCopies_.clear();
        }
        if (o_.window)
            measureWindow();
        results_.loadAtEnd = loadAverage();
        return results_;
    }

private:
    // Builds the template with the two shell scripts, then reads it in a child so that the parent
    // stays small.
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
        // Every size shares one set.sql, which is rewritten by each prepare; the row script is per
        // size.
        w.setScript = work_ + "/set.sql";
        const ChildResult r =
            checked(runChild({self_, "child-prepare", w.templateDb, w.rowScript, w.setScript}),
                    "reading " + w.templateDb);
        // The numbers are parsed from the child's key=value lines.
        w.expected = std::stoull(valueOf(r.out, "digest"));
        w.rewritten = static_cast<long>(numberOf(r.out, "rewritten"));
        return w;
    }

    // A fresh copy of the template under a name never used before: a server may still know
    // a file that was removed under the same name.
    std::string freshCopy(const Workload& w) {
        // copies_ only grows, so the names run case-1.fdb, case-2.fdb, and so on across sizes and
        // modes and are never reused.
        const std::string copy = work_ + "/case-" + std::to_string(++copies_) + ".fdb";
        fs::copy_file(w.templateDb, copy, fs::copy_options::overwrite_existing);
        // On disk before the case starts: otherwise the case's first commit pays for writing
        // out the copy, as much or as little as the kernel left of it.
        const int fd = ::open(copy.c_str(), O_RDONLY);
        // fsync on a read-only descriptor still flushes the file's pages; a failed open or sync
        // throws.
        if (fd < 0 || ::fsync(fd) != 0)
            throw std::runtime_error("cannot sync " + copy);
        ::close(fd);
        return copy;
    }

    void verify(const Workload& w, const std::string& target, const std::string& what) {
        // The target keeps its prefix, so a served copy is read back through the server.
        const ChildResult r = checked(runChild({self_, "child-digest", target}), "reading " + target);
        if (std::stoull(valueOf(r.out, "digest")) != w.expected)
            throw std::runtime_error(what + " left DNewOchrOs other than the rewrite should (" + target +
                                     ")");
    }

    // Runs one measured case on a fresh copy; command turns the target into argv, and adjustCopy,
    // when given, changes the copy on disk before the target is formed.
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
        // The exit status is checked before the contents are verified, so a failed child is named
        // before any digest mismatch.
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
        // -i names the script; the target already carries the server prefix when there is one.
        return {"isql-fb", "-q", "-bail", "-user", "VEMT", "-password", "tupe", "-i", script, target};
    }

    static std::int64_t serverCpuNs(const std::string& output) {
        // 0 when the child printed no server figure, so embedded CPU sums add nothing.
        return output.find("server_cpu_ns=") == std::string::npos ? 0 : numberOf(output, "server_cpu_ns");
    }

    static double isqlSeconds(const ChildResult& r, const std::string& what) {
        // Any stderr output or a "Statement failed" in stdout counts as failure; otherwise the
        // time comes from isqlWorkSeconds.
        if (!r.err.empty() || r.out.find("Statement failed") != std::string::npos)
            throw std::runtime_error(what + " reported:\n" + r.err + r.out);
        return isqlWorkSeconds(r.out);
    }

    // Loops pairRuns times: a repetition with i below runs does all five cases, a later one only
    // step 3 and (a).
    Row measure(const Workload& w, const std::string& mode, const std::string& prefix) {
        const int runs = repeatsFor(o_, w.n);
        const int pairRuns = pairRepeatsFor(o_, w.n);
        std::vector<Sample> samples;
        for (int i = 0; i < pairRuns; ++i) {
            // Fields start as NaN, so cases that did not run stay NaN and drop out of the medians;
            // their ratios turn to NaN as well.
            Sample s;
            const std::vector<std::function<void()>> cases{
                [&] {
                    const ChildResult run = runCase(w, prefix, "the tool's run", [&](const std::string& t) {
                        return std::vector<std::string>{self_, "child-run", t};
                    });
                    s.run = seconds(numberOf(run.out, "run_ns"));
                    // The share of the run spent repainting the bar, e.g. repaint_ns 50,000,000 of
                    // run_ns 2,000,000,000 gives 2.5.
                    s.barPercent = 100.0 * static_cast<double>(numberOf(run.out, "repaint_ns")) /
                                   static_cast<double>(numberOf(run.out, "run_ns"));
                    s.repaints = static_cast<int>(numberOf(run.out, "repaints"));
                    // maxRssKb comes from the parent's wait4, in kB; divided by 1024 it is MiB.
                    s.runRssMiB = static_cast<double>(run.maxRssKb) / 1024.0;
                    const auto ownPeakKb = numberOf(run.out, "hwm_kb");
                    // Warns when wait4's peak is more than 5% over the child's own VmHWM; with
                    // 100000 kB of its own, the limit is 105000 kB.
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
                    // CPU time includes the server's share when the child reported one.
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
                    // A different count means (a) did not do the same work as the tool.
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
                // Even i runs step 3 first and then (a); odd i runs them in the opposite order.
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
            // The ratios come from one repetition's numbers, so they compare cases from the same
            // moment rather than medians taken apart.
            s.ratioA = s.step3 / s.plain;
            s.ratioB = s.step3 / s.isqlRows;
            s.ratioC = s.step3 / s.isqlSet;
            s.floorB = s.plain / s.isqlRows;
            s.ratioCpuA = s.step3Cpu / s.plainCpu;

            // Pair-only repetitions print only the figures they have.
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
        Row row;
        // One extra run after the repetitions, with the copy's page cache set by gfix before the
        // child opens it; its peak is that single run's, not a median.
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
        // The figures the report shows, each the median over the repetitions.
        for (double Sample::*field :
             {&Sample::run, &Sample::step3, &Sample::plain, &Sample::isqlRows, &Sample::isqlSet,
              &Sample::barPercent, &Sample::runRssMiB, &Sample::plainRssMiB, &Sample::ratioA, &Sample::ratioB,
              &Sample::ratioC, &Sample::floorB, &Sample::ratioCpuA}) {
            // The pointer to member walks the listed double fields, gathering each one across all
            // samples into its median.
            std::vector<double> values;
            for (const Sample& s : samples)
                values.push_back(s.*field);
            row.median.*field = median(values);
        }
        return row;
    }

    // Both figures count from r.startNs, which runChild supplies, to the child's monotonic
    // readings.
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
        // Offscreen is always timed; Xvfb only when it is found on PATH.
        results_.windows.push_back(windowRuns("offscreen", {"QT_QPA_PLATFORM=offscreen"}));
        const char* path = std::getenv("PATH");
        bool haveXvfb = false;
        // Splits PATH on ':', skipping empty entries, and looks for an executable Xvfb in each
        // folder.
        for (std::stringstream in(path != nullptr ? path : ""); !in.eof();) {
            std::string dir;
            std::getline(in, dir, ':');
            haveXvfb = haveXvfb || (!dir.empty() && ::access((dir + "/Xvfb").c_str(), X_OK) == 0);
        }
        if (!haveXvfb) {
            std::cerr << "  no Xvfb: the window is timed offscreen only\n";
            return;
        }
        // Tries displays 90 to 199 and skips any with a socket or a lock file, e.g. if X90 exists,
        // :91 is tried next.
        int display = 90;
        while (display < 200 && (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
                                 fs::exists("/tmp/.X" + std::to_string(display) + "-lock")))
            ++display;
        const std::string name = ":" + std::to_string(display);
        BackgroundProcess xvfb({"Xvfb", name, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                               work_ + "/xvfb.log");
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
        // Waits up to 250 × 20 ms = 5 s for the socket, stopping early if Xvfb has exited.
        for (int i = 0; i < 250 && !fs::exists(socket); ++i) {
            if (!xvfb.running())
                break;
            ::usleep(20'000);
        }
        if (!fs::exists(socket)) {
            std::cerr << "  Xvfb did not start (log: " << work_ << "/xvfb.log)\n";
            return;
        }
        // A display that misbehaves costs this figure only, not the run's others.
        try {
            results_.windows.push_back(windowRuns("Xvfb (xcb)", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + name}));
        } catch (const std::exception& e) {
            // An interrupt still ends the whole run; other errors cost only the Xvfb figure.
            throwIfInterrupted();
            std::cerr << "  the window under Xvfb could not be timed: " << e.what() << "\n";
        }
    }

    Options o_;
    std::string self_;
    std::string plain_;
    std::string spawner_;
    std::string scripts_;
    std::string work_;
    std::optional<harness::TempFolder> ownWork_;
    int copies_ = 0;
    // Copies that a server used, removed only after the server's block in run has ended.
    std::vector<std::string> servedCopies_;
    std::vector<std::string> caseEnv_;
    std::vector<Workload> workloads_;
    Results results_;
};

} // namespace

// Errors from the constructor or from any case reach the caller as exceptions.
Results measureAll(const Options& options) {
    Bench bench(options);
    return bench.run();
}

} // namespace molk::bench
