#!/usr/bin/env bash
# Builds and runs every check: formatting, the constant-time check under valgrind, the fuzz smoke
# runs, and the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: scripts/test.sh   (from anywhere; installs missing Debian packages first)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
nemb_install_deps

jobs=$(nproc)

echo "== Formatting (clang-format) =="
git ls-files '*.cc' '*.h' '*.c' | xargs clang-format --dry-run --Werror

echo "== Constant-time check (valgrind) =="
cmake --preset ct >/dev/null
cmake --build --preset ct -j "$jobs" --target nemb_ct_check
ctest --preset ct

echo "== Fuzz smoke runs (libFuzzer, ASan+UBSan) =="
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target nemb_fuzz_targets
ctest --preset fuzz -j "$jobs"

echo "== Test suite (ASan+UBSan) =="
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# The 2^30-byte round trip needs several GiB and most of a minute: run it alone, then the rest.
ctest --preset asan -L slow
ctest --preset asan -j "$jobs" -LE slow
