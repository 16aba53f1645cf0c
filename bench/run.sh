#!/bin/sh
# Builds the release preset, runs nemb_bench and prints every median, then the table of targets:
# each operation's median as a ratio to its reference measured in the same run.
#
#   bench/run.sh [extra benchmark arguments, e.g. --benchmark_filter=MlKem]
#   bench/run.sh --report FILE     (only print the tables of a JSON report written before)
#
# NEMB_BENCH_BUILD_DIR builds in another folder instead of build/release.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${1:-}" = "--report" ]; then
  json=$2
else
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
fi

python3 - "$json" <<'PY'
import json
import re
import sys

GIB = "bytes:1073741824"
# (label, operation, reference, target): the operation's median CPU time over the reference's,
# both from this run. A name ending in "#ratio" takes the benchmark's own "ratio" counter (and
# "op_us" where it has one), for benchmarks that time their reference inside the same iterations.
TARGETS = [
    ("ML-KEM-768 keygen", "BM_Ratio_MlKem768_KeyGen#ratio", "X25519", 0.25),
    ("ML-KEM-768 encaps", "BM_Ratio_MlKem768_Encaps#ratio", "X25519", 0.25),
    ("ML-KEM-768 decaps", "BM_Ratio_MlKem768_Decaps#ratio", "X25519", 0.32),
    ("X-Wing decaps from the seed", "BM_Ratio_XWing_Decaps#ratio", "X25519", 1.5),
    ("ML-DSA-65 keygen", "BM_Ratio_MlDsa65_KeyGen#ratio", "Ed25519 verify", 0.6),
    ("ML-DSA-65 sign (median)", "BM_Ratio_MlDsa65_Sign#ratio", "Ed25519 verify", 1.4),
    ("ML-DSA-65 verify, parsed key", "BM_Ratio_MlDsa65_Verify_ParsedKey#ratio", "Ed25519 verify",
     0.35),
    ("hybrid verify, parsed key", "BM_Ratio_Hybrid_Verify_ParsedKey#ratio", "Ed25519 verify",
     1.4),
    ("nemb_encrypt 1 GiB", "BM_Object_Encrypt/%s/warm:0" % GIB,
     "BM_Object_ChaChaPolyReference/" + GIB, 1.6),
    ("nemb_decrypt 1 GiB", "BM_Object_Decrypt/%s/warm:0" % GIB,
     "BM_Object_ChaChaPolyReference/" + GIB, 1.6),
    ("nemb_decrypt 1 GiB, signed", "BM_Object_DecryptSigned/%s/warm:0" % GIB,
     "BM_Object_ChaChaPolySha256Reference/1073741824", 1.3),
    # The same with memory the machine used moments before (see object_bench.cc).
    ("nemb_encrypt 1 GiB, warm memory", "BM_Object_Encrypt/%s/warm:1" % GIB,
     "BM_Object_ChaChaPolyReference/" + GIB, 1.6),
    ("nemb_decrypt 1 GiB, warm memory", "BM_Object_Decrypt/%s/warm:1" % GIB,
     "BM_Object_ChaChaPolyReference/" + GIB, 1.6),
    ("nemb_decrypt signed, warm memory", "BM_Object_DecryptSigned/%s/warm:1" % GIB,
     "BM_Object_ChaChaPolySha256Reference/1073741824", 1.3),
    ("nemb_secret_key_open", "BM_Nemb_SecretKeyOpen", "BM_Argon2id_KeyFileCost_Libsodium", 0.6),
    ("nemb_secret_key_open, interleaved", "BM_Nemb_SecretKeyOpen_AgainstLibsodium#ratio",
     "crypto_pwhash", 0.6),
    ("identity log, 1,000 entries", "BM_IdentityLog_Verify/1000#ratio", "bare hybrid verifies",
     1.1),
    ("identity log, 100,000 entries", "BM_IdentityLog_Verify/100000#ratio",
     "bare hybrid verifies", 1.1),
    ("epoch chain, 1,000,000 epochs", "BM_EpochChain_Verify#ratio", "SHA-256 of its bytes", 1.3),
    ("checkpoint, 1 signature line", "BM_Checkpoint_Verify/1", "BM_Checkpoint_BareHybridVerify/1",
     1.1),
    ("checkpoint, 32 signature lines", "BM_Checkpoint_Verify/32",
     "BM_Checkpoint_BareHybridVerify/32", 1.1),
]
TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def short(name):
    return re.sub(r"/(repeats:\d+|min_time:[\d.]+|iterations:\d+|manual_time)", "", name)


with open(sys.argv[1]) as f:
    report = json.load(f)

cpu, wall, ratio, op_us, order = {}, {}, {}, {}, []
for b in report["benchmarks"]:
    if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
        continue
    name = short(b["run_name"])
    unit = TO_US[b.get("time_unit", "ns")]
    cpu[name] = b["cpu_time"] * unit
    wall[name] = b["real_time"] * unit
    if "ratio" in b:
        ratio[name] = b["ratio"]
    if "op_us" in b:
        op_us[name] = b["op_us"]
    order.append(name)

print()
print("Medians per operation (CPU time of the benchmark's thread; wall clock for comparison)")
print("%-56s %12s %12s" % ("benchmark", "cpu us", "wall us"))
for name in order:
    print("%-56s %12.2f %12.2f" % (name, cpu[name], wall[name]))

print()
print("Targets: the operation's median over its reference's median, measured in this run")
print("%-32s %12s %20s %7s %7s" % ("operation", "op us", "ref us", "ratio", "target"))
missed = 0
for label, op, ref, target in TARGETS:
    if op.endswith("#ratio"):
        name = op[: -len("#ratio")]
        if name not in ratio:
            continue
        value, op_text, ref_text = ratio[name], "", ref
        if name in op_us:
            op_text = "%.2f" % op_us[name]
    else:
        if op not in cpu or ref not in cpu:
            continue
        value = cpu[op] / cpu[ref]
        op_text, ref_text = "%.2f" % cpu[op], "%.2f" % cpu[ref]
    ok = value <= target
    missed += 0 if ok else 1
    print("%-32s %12s %20s %7.3f %7.2f  %s" % (label, op_text, ref_text, value, target,
                                             "ok" if ok else "MISSED"))
if missed:
    print("\n%d ratio(s) above target" % missed)
PY
