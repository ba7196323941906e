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
//
// options.*  the command line; measure.*  the cases and their medians; report.*  the
// Markdown block; child_commands.*  what runs in the children; workload.*  the databases and
// scripts; process.*  measured children.

#include "child_commands.h"
#include "measure.h"
#include "options.h"
#include "process.h"
#include "report.h"

#include <cstring>
#include <iostream>

#ifndef MOLK_SOURCE_DIR
#define MOLK_SOURCE_DIR "."
#endif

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
        const Results results = measureAll(parseOptions(argc, argv, MOLK_SOURCE_DIR));
        std::cout << reportMarkdown(results) << std::flush;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "molk_bench: " << e.what() << "\n";
        return 1;
    }
}
