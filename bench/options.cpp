/*
 * Turns the benchmark's command line into an Options value and derives how many runs each case
 * gets. parseOptions starts from the defaults plus `defaultSource` and reads argv from index 1, so
 * a later flag overrides an earlier one. Any bad or unknown flag ends the process through usage
 * with status 2. repeatsFor and pairRepeatsFor read the parsed repeat count; when it is 0 they
 * fall back to counts chosen by row count.
 */
#include "options.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace molk::bench {

namespace {

// Exits with status 2 and never returns, so a caller needs no value after calling it.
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

} // namespace

Options parseOptions(int argc, char** argv, const std::string& defaultSource) {
    Options o;
    o.sourceDir = defaultSource;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read it as a
        // flag; with no argument left it calls usage.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--quick") {
            o.sizes = {1000, 10000};
            o.server = false;
        } else if (arg == "--sizes") {
            // Cleared so the list replaces the default sizes rather than adding to them.
            o.sizes.clear();
            for (const std::string& s : splitList(next())) {
                // atoi gives 0 for text with no leading digits, such as "abc", which the check
                // below rejects.
                const int n = std::atoi(s.c_str());
                if (n <= 0)
                    usage();
                o.sizes.push_back(n);
            }
        } else if (arg == "--modes") {
            // Both modes are switched off first, so "--modes server" runs the server mode alone.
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
    // "--sizes ," also ends here, because splitList drops empty items and leaves no sizes.
    if (o.sizes.empty() || (!o.embedded && !o.server))
        usage();
    std::sort(o.sizes.begin(), o.sizes.end());
    return o;
}

int repeatsFor(const Options& o, int n) {
    if (o.repeat > 0)
        return o.repeat;
    // For example, 5000 rows give 3 runs and 100000 rows give 1.
    return n <= 1000 ? 5 : n <= 10000 ? 3 : 1;
}

int pairRepeatsFor(const Options& o, int n) {
    // With no --repeat, 100000 rows give max(1, 3) = 3 runs.
    return o.repeat > 0 ? o.repeat : std::max(repeatsFor(o, n), 3);
}

} // namespace molk::bench
