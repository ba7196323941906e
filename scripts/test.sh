#!/usr/bin/env bash
# Installs what is missing, builds everything (the benchmark too) with warnings as errors, fuzzes the alias file
# reader, starts a loopback Firebird server for the tests that need a second process, runs every test, and stops the
# server.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh
jobs=$(nproc)
# The benchmark is built (not run) so that it keeps compiling; warnings fail the build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOLK_BUILD_TESTS=ON -DMOLK_BUILD_BENCH=ON \
    -DMOLK_WERROR=ON
cmake --build build -j"$jobs"

# The alias file reader meets arbitrary bytes for a bounded time (clang, libFuzzer).
bash scripts/fuzz.sh "${MOLK_FUZZ_SECONDS:-60}"

server_dir=$(mktemp -d /tmp/molk-fbserver.XXXXXX)
cleanup() { bash scripts/fbserver.sh stop "$server_dir" >/dev/null 2>&1 || true; rm -rf "$server_dir"; }
trap cleanup EXIT
bash scripts/fbserver.sh start "$server_dir"
set -a
# shellcheck disable=SC1091
. "$server_dir/server.env"
set +a

ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900
