#!/bin/sh
# Builds the release preset, runs nemb_bench and prints each operation's median time as a multiple
# of the median of one X25519 scalar multiplication with libsodium.
#
#   bench/run.sh [extra benchmark arguments, e.g. --benchmark_filter=MlKem]
#
# NEMB_BENCH_BUILD_DIR builds in another folder instead of build/release.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ -n "${NEMB_BENCH_BUILD_DIR:-}" ]; then
  build=$NEMB_BENCH_BUILD_DIR
  cmake --preset release -B "$build"
  cmake --build "$build" --target nemb_bench -j "${NEMB_BENCH_JOBS:-2}"
else
  build=$root/build/release
  cmake --preset release
  cmake --build --preset release --target nemb_bench -j "${NEMB_BENCH_JOBS:-2}"
fi

json=$build/bench/nemb_bench.json
"$build/bench/nemb_bench" --benchmark_out="$json" --benchmark_out_format=json "$@"

python3 - "$json" <<'PY'
import json
import re
import sys

REFERENCE = "BM_X25519_Libsodium"
# Upper bounds for the portable ML-KEM-768 code, in X25519 multiplications.
TARGETS = {
    "BM_MlKem768_KeyGen": 1.3,
    "BM_MlKem768_Encaps": 1.5,
    "BM_MlKem768_Decaps": 2.0,
}
TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}

with open(sys.argv[1]) as f:
    report = json.load(f)

medians = {}
real = {}
order = []
for b in report["benchmarks"]:
    if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
        continue
    name = re.sub(r"/repeats:\d+$", "", b["run_name"])
    medians[name] = b["cpu_time"] * TO_US[b.get("time_unit", "ns")]
    real[name] = b["real_time"] * TO_US[b.get("time_unit", "ns")]
    order.append(name)

if REFERENCE not in medians:
    sys.exit("the reference %s was not run" % REFERENCE)
reference = medians[REFERENCE]

failed = False
print()
print("Median CPU time per operation, as a multiple of one libsodium X25519 multiplication")
print("(wall-clock medians for comparison; they include time lost to other processes)")
print("%-36s %10s %10s %7s  %s" % ("operation", "cpu us", "wall us", "ratio", "target"))
for name in order:
    ratio = medians[name] / reference
    target = TARGETS.get(name)
    mark = ""
    if target is not None:
        ok = ratio <= target
        failed = failed or not ok
        mark = "<= %.1f %s" % (target, "ok" if ok else "MISSED")
    print("%-36s %10.2f %10.2f %7.2f  %s" % (name, medians[name], real[name], ratio, mark))
if failed:
    print("\nsome ratios are above their targets")
PY
