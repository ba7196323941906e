#pragma once
// The benchmark's command line and how often each case runs.

#include <string>
#include <vector>

namespace molk::bench {

struct Options {
    std::vector<int> sizes{1000, 10000, 100000};
    bool embedded = true;
    bool server = true;
    int repeat = 0; // 0: by size
    std::string workdir;
    bool keep = false;
    std::string sourceDir;
    bool window = true;
    int windowRuns = 7;
};

// Reads the options after argv[0]; prints the usage and exits with 2 on a wrong one.
// `defaultSource` is the source folder when --source is not given.
Options parseOptions(int argc, char** argv, const std::string& defaultSource);

// Small sizes are noisy and cheap: the median of more runs.
int repeatsFor(const Options& o, int n);

// Step 3 and (a), whose ratio matters most, run at least three times; at the largest size
// the other cases run once.
int pairRepeatsFor(const Options& o, int n);

} // namespace molk::bench
