#!/usr/bin/env bash
# Builds and runs every check: formatting, shellcheck, the constant-time check under valgrind, the
# fuzz smoke runs, the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
# release build and its tests (the Node.js binding's and the Python wheel's among them), the
# shared-handle threads test under ThreadSanitizer, clang-tidy on the library sources, and the
# Debian packages (built, checked by lintian, installed and removed again); ends with the wall and
# CPU time of each step.
# Usage: scripts/test.sh   (from anywhere; installs missing Debian packages first)
# Builds and tests run NEMB_JOBS jobs at once (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
jobs=${NEMB_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0) echo "NEMB_JOBS must be a number of jobs, 1 or more: '$jobs'" >&2 && exit 2 ;;
esac
source scripts/deps.sh
nemb_install_deps

# children_cpu prints the CPU seconds (user and system) used so far by the commands this script
# ran; on a shared machine it shows what a step costs when its wall time does not.
children_cpu() {
  local stat
  read -ra stat </proc/$$/stat
  echo $(((stat[15] + stat[16]) / $(getconf CLK_TCK)))
}

# step NAME ends the step before it, noting its wall and CPU time for the summary, and starts NAME.
timings=()
step_name="Packages"
step_start=$start
step_cpu=0
step() {
  local cpu
  cpu=$(children_cpu)
  timings+=("$(printf '%6d s %6d s  %s' $((SECONDS - step_start)) $((cpu - step_cpu)) "$step_name")")
  step_name=$1
  step_start=$SECONDS
  step_cpu=$cpu
  echo "== $step_name =="
}

step "Formatting (clang-format)"
git ls-files '*.cc' '*.h' '*.c' | xargs clang-format --dry-run --Werror

step "Shell scripts (shellcheck)"
shellcheck -x scripts/*.sh tool/*.sh tool/tests/*.sh tool/tests/*.bash bench/*.sh testing/*.sh .ci/run \
  packaging/check_wheel.sh packaging/check_debs.sh packaging/check_symbols.sh

step "Constant-time check (valgrind)"
cmake --preset ct >/dev/null
cmake --build --preset ct -j "$jobs" --target nemb_ct_check
ctest --preset ct

step "Fuzz smoke runs (libFuzzer, ASan+UBSan)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target nemb_fuzz_targets
ctest --preset fuzz -j "$jobs"

step "Test suite (ASan+UBSan)"
# The benchmarks are compiled in the release step below, where g++ -O3 checks them hardest.
cmake --preset asan -DNEMB_BUILD_BENCH=OFF >/dev/null
cmake --build --preset asan -j "$jobs"
# The tests labelled slow (gigabytes of data, or 10,000 iterations) run in the release step,
# where they take a fraction of the time and the memory bounds they check hold.
ctest --preset asan -j "$jobs" -LE slow

step "Release build and tests (-O3, no sanitizers)"
# What users get, the benchmarks included (g++ -O3 warns about code that -O1 passes). The tests
# of the tool, the installation, the Python binding and the documentation ran in the ASan step;
# the Node.js binding and the Python wheel are built and tested only here (a sanitized library
# does not load into an uninstrumented node or python3), the 3 GiB Node.js stream included.
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
# The slow tests first (each streams gigabytes, or runs 10,000 iterations; two at a time fit in
# memory), then the rest but for those the ASan step ran.
ctest --preset release -j "$jobs" -L slow
ctest --preset release -j "$jobs" -LE 'slow|cli|install|python|docs|debs'
# The tool's peak-memory test needs a build without sanitizers (those of the identity, epoch and
# card exports are among the slow tests).
ctest --preset release -R '^cli_memory$'

step "Threads test (ThreadSanitizer)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target nemb_threads_tests
ctest --preset tsan

step "clang-tidy (library sources)"
mapfile -t library_sources < <(git ls-files 'nemb-*/*.cc' | grep -v '/tests/')
run-clang-tidy -quiet -p build/release -j "$jobs" "${library_sources[@]/#/$PWD/}"

step "Debian packages (dpkg-buildpackage, lintian, installed and removed)"
# Builds the packages (the library again, without tests) and fails on a lintian error; the
# install check changes the system (it installs the packages and removes them again), so it runs
# only as root, as this script's package installation does (it skips otherwise).
NEMB_JOBS=$jobs scripts/debs.sh
if [ "$(id -u)" -eq 0 ]; then
  NEMB_INSTALL_DEBS=1 ctest --preset release -L debs
else
  ctest --preset release -L debs
fi

step "Wall and CPU time per step"
printf '%8s %8s  %s\n' wall CPU step
printf '%s\n' "${timings[@]}"
printf '%6d s %6d s  %s\n' $((SECONDS - start)) "$(children_cpu)" "Total"
