#!/usr/bin/env bash
# Builds the alias file fuzzer with clang in build-fuzz/ and runs it for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60)
# The fuzzer works on build-fuzz/corpus/alias, seeded from fuzz/corpus/alias, so the seeds in the
# source tree stay as they are and what one run finds is kept for the next. A crash leaves its
# input in build-fuzz/artifacts/ and makes the script exit non-zero.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
corpus="$build/corpus/alias"
artifacts="$build/artifacts"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DMOLK_BUILD_FUZZ=ON -DMOLK_BUILD_TESTS=OFF -DMOLK_BUILD_BENCH=OFF
cmake --build "$build" --target alias_file_fuzzer

mkdir -p "$corpus" "$artifacts"
cp "$root"/fuzz/corpus/alias/* "$corpus"/

status=0
"$build/fuzz/alias_file_fuzzer" "$corpus" \
    -dict="$root/fuzz/alias_file.dict" \
    -max_total_time="$seconds" -rss_limit_mb=512 -timeout=5 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 || status=$?

if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: the fuzzer failed (exit $status); inputs are in $artifacts/" >&2
    exit "$status"
fi
echo "fuzz.sh: no crash in ${seconds} s; corpus: $(find "$corpus" -type f | wc -l) inputs"
