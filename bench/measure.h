#pragma once
// The benchmark's measuring: the sample databases, the cases in processes of their own, the
// medians, and the window's start-up.

#include "options.h"

#include <cmath>
#include <string>
#include <vector>

namespace molk::bench {

// The engine's page cache for the run that shows the tool's own memory (embedded).
constexpr int kHeldCachePages = 100;

// One repetition's figures, or (in a Row) the medians of them. Seconds unless named otherwise.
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
    // Embedded: the tool's peak with the engine's page cache held small (kHeldCachePages).
    double heldCacheRssMiB = NAN;
};

// The window's start-up on one platform.
struct WindowFigures {
    std::string platform;
    double medianShown = NAN, maxShown = NAN, medianMain = NAN;
};

struct Results {
    std::vector<Row> rows;
    std::vector<WindowFigures> windows;
    int windowRuns = 0;
    // Other work on the machine shows in every figure; the report says how much there was.
    std::string loadAtStart;
    std::string loadAtEnd;
};

// Runs every case the options ask for; progress goes to stderr.
Results measureAll(const Options& options);

} // namespace molk::bench
