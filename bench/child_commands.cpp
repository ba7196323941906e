/*
 * Runs the tool inside a child process and prints its figures as key=value lines on stdout. For
 * childRun and childStep3, withShownWindow sets up the path: it picks the offscreen platform
 * unless one is already set, and creates the QApplication. It builds a Boxes collector, which
 * takes box texts through setBoxHook, and a TSession from an alias text naming the database. It
 * then shows TfrmMain and waits for it to be exposed before handing the window and the boxes to
 * the measuring callback. childWindow builds its own application and uses an ExposeWatcher to
 * leave the event loop once the first window is drawn. childPrepare and childDigest only call the
 * workload functions and show no window.
 */
#include "child_commands.h"

#include "alias/session.h"
#include "app/Unit1.h"
#include "app/login_settings.h"
#include "process.h"
#include "widgets/application.h"
#include "widgets/controls.h"
#include "workload.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPushButton>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace molk::bench {

namespace {

// The one box text a successful run may leave; childRun fails unless this is the only text
// collected.
const QString kSuccess = QStringLiteral("Modyfikacja bazy danych zakończyła się sukcesem.");

// The database string goes in unchanged as SERVER NAME, so a plain path and "host/port:path" both
// work; childRun then selects the alias MOLK by name.
std::string aliasFileFor(const std::string& database) {
    return "[MOLK]\nTYPE=INTRBASE\nSERVER NAME=" + database + "\nUSER NAME=vemt\n";
}

// The process's own peak resident set (VmHWM), to check what the parent reads from wait4.
long peakResidentKb() {
    // The value is in kB; atol skips the spaces after "VmHWM:" and stops at " kB", so "VmHWM:
    // 123456 kB" gives 123456. It returns 0 when the file or the line is missing.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Processor time of all the process's threads: embedded, the engine's work too.
std::int64_t processCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Seconds and nanoseconds folded into one count, e.g. 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The processor time of every thread of the server process that MOLK_BENCH_SERVER_PID names,
// or -1 when there is none to read.
std::int64_t serverCpuNs() {
    // The parent sets this only for the server cases, so embedded runs return -1 and print no
    // server figure.
    const char* pid = std::getenv("MOLK_BENCH_SERVER_PID");
    if (pid == nullptr || *pid == '\0')
        return -1;
    std::error_code failed;
    // Each entry under /proc/<pid>/task is one thread; the error_code form makes a missing or
    // unreadable process return -1 instead of throwing.
    std::filesystem::directory_iterator tasks(std::string("/proc/") + pid + "/task", failed);
    if (failed)
        return -1;
    std::int64_t total = 0;
    for (const auto& task : tasks) {
        // The first field of schedstat is the thread's time on a processor in ns; a thread whose
        // file cannot be read adds nothing.
        std::ifstream stat(task.path() / "schedstat");
        std::int64_t ns = 0;
        if (stat >> ns)
            total += ns;
    }
    return total;
}

// An overwrite flag of 0 leaves an existing QT_QPA_PLATFORM alone; this must come before the
// QApplication is built, because the platform is chosen then.
void useOffscreenUnlessTold() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// Collects what would have been shown in message boxes.
class Boxes {
public:
    Boxes() {
        // Every text is kept in arrival order, with kind and title dropped. The hook holds this
        // object's address, so it cannot be copied.
        setBoxHook([this](BoxKind, const QString&, const QString& text) { texts_.push_back(text); });
    }
    // Clears the hook so later boxes do not write into a destroyed object.
    ~Boxes() { setBoxHook(nullptr); }
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;

    const std::vector<QString>& Texts() const { return texts_; }
    void report() const {
        for (const QString& text : texts_)
            std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
    }

private:
    std::vector<QString> texts_;
};

// The window drawn on the screen, as the user would see it before pressing START.
bool waitUntilExposed(QWidget& window) {
    QElapsedTimer waited;
    waited.start();
    // windowHandle is null until the native window exists; events are processed in 10 ms slices,
    // with a 5000 ms limit.
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
        if (waited.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // One more full round, so the expose has been handled and drawn before timing starts.
    QCoreApplication::processEvents();
    return true;
}

// Tells when the first window is exposed; the expose handling draws it, so the time is
// taken in the next round of the event loop.
class ExposeWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Installed on the application, the filter sees events for all objects; seen_ makes the
        // first exposed QWindow the only one that queues a call.
        if (event->type() == QEvent::Expose && !seen_) {
            const auto* window = qobject_cast<QWindow*>(watched);
            if (window != nullptr && window->isExposed()) {
                seen_ = true;
                // Queued, so it runs after the current expose has been handled; the quit then ends
                // exec in childWindow.
                QMetaObject::invokeMethod(
                    qApp,
                    [this] {
                        shownNs = monotonicNs();
                        QCoreApplication::quit();
                    },
                    Qt::QueuedConnection);
            }
        }
        // Returning false lets the event still reach the window.
        return false;
    }
    // Stays 0 when the queued call never ran; childWindow treats that as a failure.
    std::int64_t shownNs = 0;

private:
    bool seen_ = false;
};

// The tool's window on `database`, on screen, its boxes answered; `work` measures on it.
int withShownWindow(int argc, char** argv, const std::string& database,
                    const std::function<int(TfrmMain&, Boxes&)>& work) {
    useOffscreenUnlessTold();
    QApplication application(argc, argv);
    Boxes boxes;
    TSession session = TSession::FromText(aliasFileFor(database), "bench");
    TfrmMain window(LoginSettings{}, session);
    window.show();
    if (!waitUntilExposed(window)) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 1;
    }
    // The callback's return value becomes the exit code; the application, the boxes, the session
    // and the window all outlive it.
    return work(window, boxes);
}

} // namespace

int childRun(int argc, char** argv, const std::string& database) {
    return withShownWindow(argc, argv, database, [](TfrmMain& window, Boxes& boxes) {
        // Selects the alias built by aliasFileFor, as the user would before pressing START.
        window.cmbAlias->setCurrentIndex(window.cmbAlias->findText(QStringLiteral("MOLK")));

        QElapsedTimer run;
        run.start();
        // The timer covers the whole START handler, including whatever boxes it raises, which are
        // answered through the hook.
        runHandler([&] { window.bbStartClick(window.bbStart); });
        const qint64 runNs = run.nsecsElapsed();

        // Success means exactly one box, with kSuccess; otherwise every collected text goes to
        // stderr.
        if (boxes.Texts().size() != 1 || boxes.Texts().front() != kSuccess) {
            std::fprintf(stderr, "the update did not succeed\n");
            boxes.report();
            return 1;
        }
        std::printf("run_ns=%lld\nrepaint_ns=%lld\nrepaints=%d\nhwm_kb=%ld\n", static_cast<long long>(runNs),
                    static_cast<long long>(window.ProgressBar->stepRepaintNs()),
                    window.ProgressBar->stepRepaints(), peakResidentKb());
        return 0;
    });
}

int childStep3(int argc, char** argv, const std::string& database) {
    return withShownWindow(argc, argv, database, [&database](TfrmMain& window, Boxes& boxes) {
        // Connected as START connects.
        window.IBDB->Params().SetValue("user_name", "vemt");
        window.IBDB->Params().SetValue("password", "tupe");
        window.IBDB->SetLoginPrompt(false);
        window.IBDB->SetSQLDialect(1);
        window.IBDB->SetDatabaseName(database);
        window.IBDB->Open();
        // Short-circuit: AlterStructures does not run when the first step fails.
        if (!window.ExecuteNdsStatements() || !window.AlterStructures()) {
            std::fprintf(stderr, "the first two steps failed\n");
            boxes.report();
            return 1;
        }
        // Counters are read before step 3 so the printed figures are differences covering it
        // alone, e.g. 40 repaints before and 55 after give repaints=15.
        const qint64 repaintNs = window.ProgressBar->stepRepaintNs();
        const int repaints = window.ProgressBar->stepRepaints();

        QElapsedTimer step;
        const std::int64_t startedCpu = processCpuNs();
        const std::int64_t startedServer = serverCpuNs();
        step.start();
        const bool ok = window.FixCertificateParams();
        const qint64 stepNs = step.nsecsElapsed();
        // Process CPU and server CPU bracket the same span as the wall-clock timer.
        const std::int64_t stepCpuNs = processCpuNs() - startedCpu;
        const std::int64_t finishedServer = serverCpuNs();

        // Closed before ok is checked, so the connection is released on failure too.
        window.IBDB->Close();
        if (!ok) {
            std::fprintf(stderr, "the rewrite failed\n");
            boxes.report();
            return 1;
        }
        std::printf("step_ns=%lld\nstep_cpu_ns=%lld\nrepaint_ns=%lld\nrepaints=%d\n",
                    static_cast<long long>(stepNs), static_cast<long long>(stepCpuNs),
                    static_cast<long long>(window.ProgressBar->stepRepaintNs() - repaintNs),
                    window.ProgressBar->stepRepaints() - repaints);
        // Printed only when both readings exist, i.e. only when MOLK_BENCH_SERVER_PID was set.
        if (startedServer >= 0 && finishedServer >= 0)
            std::printf("server_cpu_ns=%lld\n", static_cast<long long>(finishedServer - startedServer));
        return 0;
    });
}

int childWindow(int argc, char** argv, std::int64_t mainNs) {
    useOffscreenUnlessTold();
    // As the program starts: the application, its icon, the window, the message loop.
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    ExposeWatcher watcher;
    // Installed before show so that the very first expose is seen.
    application.installEventFilter(&watcher);
    TSession session = TSession::FromText(aliasFileFor("/var/lib/molk/molk.fdb"), "bench");
    // Unlike withShownWindow, the settings come from LoginSettings::load(); the window is shown
    // but never connected.
    TfrmMain window(LoginSettings::load(), session);
    window.show();
    QApplication::exec();
    if (watcher.shownNs == 0) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 1;
    }
    // main_ns and shown_ns are monotonic readings that the parent subtracts from its own spawn
    // time; aliases is the combo's entry count.
    std::printf("main_ns=%lld\nshown_ns=%lld\naliases=%d\n", static_cast<long long>(mainNs),
                static_cast<long long>(watcher.shownNs), window.cmbAlias->count());
    return 0;
}

int childPrepare(const std::string& database, const std::string& rowScript, const std::string& setScript) {
    // Only the row-by-row script needs the rows; the digest is what they should read after the
    // rewrite.
    const std::vector<CertificateRow> rows = readCertificates(database);
    writeRowByRowScript(rowScript, rows);
    writeSetBasedScript(setScript);
    std::printf("digest=%llu\nrewritten=%ld\n", static_cast<unsigned long long>(expectedDigest(rows)),
                rowsToRewrite(rows));
    return 0;
}

int childDigest(const std::string& database) {
    // The parent compares this with the digest that childPrepare printed.
    std::printf("digest=%llu\n", static_cast<unsigned long long>(digestOf(database)));
    return 0;
}

} // namespace molk::bench
