#!/usr/bin/env bash
# Builds the benchmark (Release, in its own build folder) and runs it.
#
#   bench.sh [--quick] [molk_bench options...]
#   bench.sh --startup [startup_bench.sh options...]
#
#   --quick   1,000 and 10,000 rows, embedded only (well under a minute)
#   without   1,000, 10,000 and 100,000 rows, embedded and through a private loopback
#             server, and the window's start-up (a few minutes)
#   --startup the window's start-up with big alias files (bench/startup_bench.sh), on its own
#
# Other options go to molk_bench as they are (--sizes, --modes, --repeat, --workdir, --keep,
# --no-window). The figures, a Markdown block, go to stdout and to
# $MOLK_BENCH_BUILD_DIR/bench-results.md; progress goes to stderr.
#
# Needs what the tool needs (Qt 6, firebird-dev, libfbclient2, the embedded engine) and
# isql-fb, gfix and the server (firebird3.0-utils, firebird3.0-server); Xvfb is used when
# present. Run it on an otherwise idle machine: other work shows in every figure.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build="${MOLK_BENCH_BUILD_DIR:-$root/build-bench}"

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DMOLK_BUILD_TESTS=OFF -DMOLK_BUILD_BENCH=ON >/dev/null
if [ "${1:-}" = "--startup" ]; then
    shift
    cmake --build "$build" --target molkupd >&2
    exec bash "$root/bench/startup_bench.sh" --program "$build/src/molkupd" "$@"
fi
cmake --build "$build" --target molk_bench >&2

"$build/bench/molk_bench" --source "$root" "$@" | tee "$build/bench-results.md"
