#!/usr/bin/env bash
# CI: a bounded fuzz run of the alias file reader, beside the tests. Builds the fuzzer with
# clang in build-fuzz/ and runs it for MOLK_FUZZ_SECONDS (default 60). Exits non-zero when
# the fuzzer finds a crash; the input that caused it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
exec bash scripts/fuzz.sh "${MOLK_FUZZ_SECONDS:-60}"
