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
# "op_us" and "ref_us" where it has them), for benchmarks that time their reference inside the
# same iterations; the interleaved X25519 and Ed25519 references are shown next to the same
# reference timed alone (BM_Ratio_Reference_*), and a gap above 10% is flagged. A target of None
# is shown without a verdict.
TARGETS = [
    ("ML-KEM-768 keygen", "BM_Ratio_MlKem768_KeyGen#ratio", "X25519", 0.20),
    ("ML-KEM-768 encaps", "BM_Ratio_MlKem768_Encaps#ratio", "X25519", 0.20),
    ("ML-KEM-768 decaps", "BM_Ratio_MlKem768_Decaps#ratio", "X25519", 0.24),
    # Each AVX-512 kernel of ML-KEM against the AVX2 one it replaces, in the same iterations.
    ("ML-KEM AVX-512 NTT", "BM_MlKem768_WideKernel/kernel:0#ratio", "AVX2 NTT", 1.0),
    ("ML-KEM AVX-512 inverse NTT", "BM_MlKem768_WideKernel/kernel:1#ratio", "AVX2 inverse", 1.0),
    ("ML-KEM AVX-512 cache row", "BM_MlKem768_WideKernel/kernel:2#ratio", "AVX2 cache row", 1.0),
    ("ML-KEM AVX-512 dot product", "BM_MlKem768_WideKernel/kernel:3#ratio", "AVX2 dot", 1.0),
    ("X-Wing keygen", "BM_Ratio_XWing_KeyGen#ratio", "X25519", None),
    ("X-Wing decaps, expanded key", "BM_Ratio_XWing_Decaps_ExpandedKey#ratio", "X25519", 1.30),
    ("X-Wing decaps from the seed", "BM_Ratio_XWing_Decaps#ratio", "X25519", None),
    ("nemb_decrypt 1 KiB", "BM_Ratio_Nemb_Decrypt_1KiB#ratio", "X25519", 1.5),
    ("nemb_decrypt 1 KiB, its parts", "BM_Ratio_Nemb_Decrypt_1KiB_Parts#ratio", "X25519", None),
    ("nemb_encrypt 1 KiB", "BM_Ratio_Nemb_Encrypt_1KiB#ratio", "X25519", None),
    # The same small object against its parts (bench/object_parts.h), in the same iterations.
    ("nemb_encrypt 1 KiB / parts", "BM_Object_Small1KiB/decrypt:0#ratio", "its parts", 1.05),
    ("nemb_decrypt 1 KiB / parts", "BM_Object_Small1KiB/decrypt:1#ratio", "its parts", None),
    ("ML-DSA-65 keygen", "BM_Ratio_MlDsa65_KeyGen#ratio", "Ed25519 verify", 0.50),
    ("ML-DSA-65 sign (median)", "BM_Ratio_MlDsa65_Sign#ratio", "Ed25519 verify", 1.0),
    ("ML-DSA-65 verify, parsed key", "BM_Ratio_MlDsa65_Verify_ParsedKey#ratio", "Ed25519 verify",
     0.14),
    ("hybrid sign", "BM_Ratio_Hybrid_Sign#ratio", "Ed25519 verify", 1.6),
    ("hybrid verify, parsed key", "BM_Ratio_Hybrid_Verify_ParsedKey#ratio", "Ed25519 verify",
     1.3),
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
    # Between memory callbacks, against bare ChaCha20-Poly1305 in the same iterations.
    ("nemb_encrypt_stream 1 GiB", "BM_Object_Stream/decrypt:0#ratio", "ChaChaPoly", 1.2),
    ("nemb_decrypt_stream 1 GiB", "BM_Object_Stream/decrypt:1#ratio", "ChaChaPoly", 1.2),
    ("nemb_encrypt_signed 1 GiB, warm", "BM_Object_EncryptSigned#ratio", "ChaChaPoly+SHA256",
     1.3),
    # Against the bare hashes the signature needs, in the same iterations.
    ("nemb_sign_stream 1 GiB", "BM_Sign_Stream/verify:0#ratio", "2 SHA512+SHAKE", 1.1),
    ("nemb_verify_stream 1 GiB", "BM_Sign_Stream/verify:1#ratio", "SHA512+SHAKE", 1.1),
    ("nemb_encrypt_signed 1 KiB", "BM_Object_Signed1KiB/decrypt:0#ratio", "encrypt+sign", 1.25),
    ("nemb_decrypt_verified 1 KiB", "BM_Object_Signed1KiB/decrypt:1#ratio", "decrypt+verify",
     1.25),
    ("nemb_secret_key_open", "BM_Nemb_SecretKeyOpen", "BM_Argon2id_KeyFileCost_Libsodium", 0.6),
    ("nemb_secret_key_open, interleaved", "BM_Nemb_SecretKeyOpen_AgainstLibsodium#ratio",
     "crypto_pwhash", 0.6),
    ("identity log, 1,000 entries", "BM_IdentityLog_Verify/1000#ratio", "bare hybrid verifies",
     1.1),
    ("identity log, 100,000 entries", "BM_IdentityLog_Verify/100000#ratio",
     "bare hybrid verifies", 1.1),
    ("epoch chain, 1,000,000 epochs", "BM_EpochChain_Verify#ratio", "SHA-256 of its bytes", 1.3),
    # Opening a card (10 entries, 100 epochs) against nemb_epoch_verify_bound of its own pieces.
    ("card open, 10 entries, 100 epochs", "BM_IdentityCard_Open/entries:10/epochs:100#ratio",
     "verify_bound", 1.1),
    # Appending to a log through the exports, against the pinned opening of the same log, one
    # hybrid signature of the same entry and, for a new device, its request's check.
    ("identity add, 1 entry", "BM_IdentityLog_Append/entries:1/add:1#ratio", "open+verify+sign",
     1.1),
    ("identity remove, 2 entries", "BM_IdentityLog_Append/entries:2/add:0#ratio", "open+sign",
     1.1),
    ("identity add, 100 entries", "BM_IdentityLog_Append/entries:100/add:1#ratio",
     "open+verify+sign", 1.1),
    ("identity remove, 100 entries", "BM_IdentityLog_Append/entries:100/add:0#ratio",
     "open+sign", 1.1),
    ("identity add, 3,000 entries", "BM_IdentityLog_Append/entries:3000/add:1#ratio",
     "open+verify+sign", 1.1),
    ("identity remove, 3,000 entries", "BM_IdentityLog_Append/entries:3000/add:0#ratio",
     "open+sign", 1.1),
    ("checkpoint, 1 signature line", "BM_Checkpoint_Verify/1", "BM_Checkpoint_BareHybridVerify/1",
     1.1),
    ("checkpoint, 32 signature lines", "BM_Checkpoint_Verify/32",
     "BM_Checkpoint_BareHybridVerify/32", 1.1),
    ("tlog append, 1,000,000 entries", "BM_TransparencyLog_Append#ratio", "SHA-256+copies",
     1.5),
    ("tlog inclusion proof, 1M log", "BM_TransparencyLog_ProveInclusion#ratio",
     "SHA-256+reads", 1.2),
]
TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def short(name):
    return re.sub(r"/(repeats:\d+|min_time:[\d.]+|iterations:\d+|manual_time)", "", name)


with open(sys.argv[1]) as f:
    report = json.load(f)

cpu, wall, ratio, op_us, ref_us, order = {}, {}, {}, {}, {}, []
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
    if "ref_us" in b:
        ref_us[name] = b["ref_us"]
    if "op_ms" in b:
        op_us[name] = b["op_ms"] * 1e3
        ref_us[name] = b["ref_ms"] * 1e3
    order.append(name)

context = report.get("context", {})
print()
print("Machine: %s cores (num_cpus), load average %s, %s" % (
    context.get("num_cpus", "?"),
    " ".join("%.1f" % x for x in context.get("load_avg", [])) or "?", context.get("date", "?")))
print()
print("Medians per operation (CPU time of the benchmark's thread; wall clock for comparison)")
print("%-56s %12s %12s" % ("benchmark", "cpu us", "wall us"))
for name in order:
    print("%-56s %12.2f %12.2f" % (name, cpu[name], wall[name]))

ALONE = {"X25519": "BM_Ratio_Reference_X25519", "Ed25519 verify": "BM_Ratio_Reference_Ed25519Verify"}

print()
print("Targets: the operation's median over its reference's median, measured in this run")
print("%-30s %10s %14s %10s %10s %6s %7s %7s" % ("operation", "op us", "reference", "ref us",
                                                  "alone us", "gap", "ratio", "target"))
missed = 0
for label, op, ref, target in TARGETS:
    ref_in_run, ref_alone, gap = "", "", ""
    if op.endswith("#ratio"):
        name = op[: -len("#ratio")]
        if name not in ratio:
            continue
        value, op_text = ratio[name], ""
        if name in op_us:
            op_text = "%.2f" % op_us[name]
        if name in ref_us:
            ref_in_run = "%.2f" % ref_us[name]
            alone = ref_us.get(ALONE.get(ref, ""))
            if alone:
                ref_alone = "%.2f" % alone
                difference = ref_us[name] / alone - 1
                gap = "%+.0f%%%s" % (100 * difference, "!" if abs(difference) > 0.10 else "")
    else:
        if op not in cpu or ref not in cpu:
            continue
        value = cpu[op] / cpu[ref]
        op_text, ref_in_run = "%.2f" % cpu[op], "%.2f" % cpu[ref]
        ref = ref.replace("BM_", "")[:14]
    if target is None:
        verdict, target_text = "", "-"
    else:
        ok = value <= target
        missed += 0 if ok else 1
        verdict, target_text = ("ok" if ok else "MISSED"), "%.2f" % target
    print("%-30s %10s %14s %10s %10s %6s %7.3f %7s  %s" % (label[:30], op_text, ref[:14],
                                                          ref_in_run, ref_alone, gap, value,
                                                          target_text, verdict))
if missed:
    print("\n%d ratio(s) above target" % missed)
print("(gap: the reference inside the interleaved loop against the same reference alone; "
      "! marks more than 10%)")
PY
