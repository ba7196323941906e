#pragma once
// What the benchmark runs in its child processes: the tool itself, on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise. Each prints its figures as key=value lines on stdout
// and returns the process's exit code.

#include <cstdint>
#include <string>

namespace molk::bench {

// The whole update as START runs it, on `database` (a path, or host/port:path).
//   run_ns, repaint_ns, repaints
int childRun(int argc, char** argv, const std::string& database);

// The first two steps untimed, then the certificate rewrite alone, on one connection as in
// the run.
//   step_ns, step_cpu_ns (all threads: embedded, the engine's work too), repaint_ns, repaints,
//   and server_cpu_ns when MOLK_BENCH_SERVER_PID names the server process
int childStep3(int argc, char** argv, const std::string& database);

// Starts as the program does and shows the window with one alias; returns once the window
// is exposed and drawn.
//   main_ns (entry of main), shown_ns (window drawn), both on the monotonic clock
int childWindow(int argc, char** argv, std::int64_t mainNs);

// Reads a sample database and writes the isql scripts for it; the database work stays out of
// the parent, whose size every child would otherwise inherit in its peak memory.
//   digest (what the rows should read once rewritten), rewritten (rows to write)
int childPrepare(const std::string& database, const std::string& rowScript, const std::string& setScript);

// The digest of a database's certificate rows as they are.
//   digest
int childDigest(const std::string& database);

} // namespace molk::bench
