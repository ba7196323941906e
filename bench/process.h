#pragma once
// The benchmark's own use of child processes: each measured case runs in a process of its
// own, so that its peak memory is its own; a Ctrl-C stops it between cases.

#include "harness/child_process.h"

#include <string>
#include <vector>

namespace molk::bench {

using harness::BackgroundProcess;
using harness::checked;
using harness::ChildResult;
using harness::monotonicNs;
using harness::numberOf;
using harness::runChild;
using harness::valueOf;

// Runs `argv` through molk_bench_spawn (`spawner`), so that its peak memory and processor
// time are its own and not inflated by this process's size.
ChildResult runMeasured(const std::string& spawner, const std::vector<std::string>& argv,
                        const std::vector<std::string>& env = {});

// The benchmark stops between cases after SIGINT or SIGTERM, so that what it started is
// stopped too.
void installInterruptHandler();
void throwIfInterrupted();

} // namespace molk::bench
