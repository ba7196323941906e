/*
 * Builds the Markdown report from measured Results. The header names the machine, the Firebird and
 * Qt versions and the load. A table follows with one line per row's median sample. The window
 * start-up figures come next, and then one line per target. targetLine and memoryLine compute met
 * or missed from the medians, and each helper that reads the system falls back to a fixed text
 * when it finds nothing.
 */
#include "report.h"

#include "process.h"

#include <QtGlobal>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace molk::bench {

namespace {

// With no line feed, find gives npos and the whole text is returned.
std::string firstLineOf(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Returns the value of the first "model name" line, without the blanks after its colon, or
// "unknown CPU" when no such line exists.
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

// Takes the text after "-V" up to the next space, or to the end when there is none. When no "-V"
// appears it returns the whole first line, and when isql-fb cannot be run it returns "unknown".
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

// Lists each row whose median fails `ok` as "N mode", comma-separated, and says "met" only when
// none fails.
std::string targetLine(const std::vector<Row>& rows, const std::string& what,
                       const std::function<bool(const Sample&)>& ok) {
    std::string missed;
    for (const Row& r : rows)
        if (!ok(r.median))
            missed += (missed.empty() ? "" : ", ") + std::to_string(r.n) + " " + r.mode;
    return "- " + what + ": " + (missed.empty() ? std::string("met") : "missed at " + missed) + "\n";
}

// For each mode, compares the median peak of the tool's run at the largest size with that at the
// smallest. A mode with no rows or only one size gets no line. For example, 100 MiB growing to 108
// MiB is +8.0 % and counts as met.
std::string memoryLine(const std::vector<Row>& rows) {
    std::string text;
    for (const std::string mode : {"embedded", "server"}) {
        const Row* smallest = nullptr;
        const Row* largest = nullptr;
        for (const Row& r : rows) {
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
        // The page-cache figures are added only when both rows measured them, meaning neither is
        // NaN.
        if (!std::isnan(largest->heldCacheRssMiB) && !std::isnan(smallest->heldCacheRssMiB)) {
            std::snprintf(buf, sizeof buf,
                          "; with the engine's page cache held at %d pages, %.1f MiB and %.1f MiB (%+.1f %%)",
                          kHeldCachePages, smallest->heldCacheRssMiB, largest->heldCacheRssMiB,
                          100.0 * (largest->heldCacheRssMiB / smallest->heldCacheRssMiB - 1.0));
            text += buf;
        }
        text += "\n";
    }
    return text;
}

} // namespace

std::string reportMarkdown(const Results& results) {
    const std::vector<Row>& rows = results.rows;
    std::ostringstream md;
    char line[512];
    md << "### Benchmark figures\n\n";
    md << "Measured " << today() << " on " << ::sysconf(_SC_NPROCESSORS_ONLN) << " × " << cpuModel()
       << ", Firebird " << firebirdVersion() << ", Qt " << qVersion() << "; load average "
       << results.loadAtStart << " at the start, " << results.loadAtEnd << " at the end.\n\n";
    // Rows repeat for each mode, so an item that is already present is skipped, and every run
    // count is named once.
    std::string repeats;
    for (const Row& r : rows) {
        std::string item = std::to_string(r.runs) + " at " + std::to_string(r.n) + " rows";
        // The pair count is shown only where it differs, for example where pairRepeatsFor raised 1
        // run to 3.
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
    for (const Row& r : rows) {
        const Sample& s = r.median;
        std::snprintf(
            line, sizeof line,
            "| %d | %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f | %.2f %% | %.1f MiB | "
            "%.1f MiB |\n",
            r.n, r.mode.c_str(), s.run, s.step3, s.plain, s.isqlRows, s.isqlSet, s.ratioA, s.ratioB, s.ratioC,
            s.barPercent, s.runRssMiB, s.plainRssMiB);
        md << line;
    }
    // The window sentence appears only when some platform was measured.
    if (!results.windows.empty()) {
        md << "\nWindow on screen after the process starts (median of " << results.windowRuns
           << ", slowest):";
        for (const WindowFigures& w : results.windows) {
            std::snprintf(line, sizeof line, " %s %.3f s (%.3f s);", w.platform.c_str(), w.medianShown,
                          w.maxShown);
            md << line;
        }
        // Steps back over the last item's ';' so that the following ".\n" overwrites it.
        md.seekp(-1, std::ios::cur);
        md << ".\n";
    }
    md << "\nTargets:\n";
    md << targetLine(rows, "step 3/(a) at most 1.1", [](const Sample& s) { return s.ratioA <= 1.1; });
    md << "  (by processor time, the engine's or the server's included:";
    for (const Row& r : rows) {
        std::snprintf(line, sizeof line, " %.2f (%d %s)", r.median.ratioCpuA, r.n, r.mode.c_str());
        // Comparing addresses with the last row puts a comma after every item but the last.
        md << line << (&r == &rows.back() ? "" : ",");
    }
    md << ")\n";
    const std::string isqlLine =
        targetLine(rows, "step 3/(b) at most 0.5", [](const Sample& s) { return s.ratioB <= 0.5; });
    md << isqlLine;
    // The floor of (a) against (b) is printed only when the (b) target was missed, to show how
    // close even the fewest calls come.
    if (isqlLine.find("missed") != std::string::npos) {
        md << "  (the plain program (a) itself, which sends the same statements with the fewest calls, "
              "stands at";
        for (const Row& r : rows) {
            std::snprintf(line, sizeof line, " %.2f (%d %s)", r.median.floorB, r.n, r.mode.c_str());
            md << line << (&r == &rows.back() ? "" : ",");
        }
        md << " of (b))\n";
    }
    md << targetLine(rows, "bar under 2 % of the run", [](const Sample& s) { return s.barPercent < 2.0; });
    md << memoryLine(rows);
    if (!results.windows.empty()) {
        bool met = true;
        for (const WindowFigures& w : results.windows)
            met = met && w.medianShown <= 0.3;
        md << "- window on screen within 0.3 s: " << (met ? "met" : "missed") << "\n";
    }
    return md.str();
}

} // namespace molk::bench
