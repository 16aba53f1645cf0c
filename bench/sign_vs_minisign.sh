#!/usr/bin/env bash
# nemb_sign_stream and nemb_verify_stream (through bench/sign_file.c) against minisign (the Debian
# package, 0.11 on Debian 12) on one file: signing and verification, taking turns in every round
# (the order alternates from round to round), each run timed by GNU time (wall clock, user and
# system CPU, maximum resident set size). Both keys need no passphrase (a raw identity seed for
# nemb, a minisign key made with -W), so no key derivation is timed; minisign signs prehashed
# (BLAKE2b-512, then Ed25519), its default for files. Prints every run, then the medians and the
# ratio minisign / nemb (above 1: nemb is faster), with the machine's load.
#
# Usage: bench/sign_vs_minisign.sh [ROUNDS]   (default 5)
# Environment: NEMB_BENCH_BYTES (default 1073741824), NEMB_BENCH_DIR (the folder for the files,
# default $TMPDIR or /tmp), NEMB_SIGN_FILE (the program; default the release preset's, built here
# if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
bytes=${NEMB_BENCH_BYTES:-1073741824}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
if ! command -v minisign >/dev/null || [ ! -x /usr/bin/time ]; then
  echo "== Installing minisign and GNU time (Debian packages) =="
  as_root apt-get install -y minisign time >/dev/null 2>&1 ||
    { as_root apt-get update >/dev/null && as_root apt-get install -y minisign time >/dev/null; }
fi
program=${NEMB_SIGN_FILE:-build/release/bench/nemb_sign_file}
if [ ! -x "$program" ]; then
  echo "== Building nemb_sign_file =="
  cmake --preset release >/dev/null
  cmake --build build/release -j 2 --target nemb_sign_file >/dev/null
fi
program=$(realpath "$program")

work=$(mktemp -d "${NEMB_BENCH_DIR:-${TMPDIR:-/tmp}}/nemb-vs-minisign.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "$bytes" /dev/urandom >message
head -c 32 /dev/urandom >nemb.seed
minisign -G -W -f -p minisign.pub -s minisign.key >/dev/null

# seconds converts GNU time's elapsed "[h:]m:ss.ss" to seconds.
seconds() {
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<<"$1"
}

# measure NAME COMMAND...: one run; appends "NAME wall cpu maxrss_kib" to ./results.
measure() {
  local name=$1
  shift
  /usr/bin/time -v -o time.txt "$@" >/dev/null 2>&1
  local wall user system rss
  wall=$(seconds "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt)")
  user=$(sed -n 's/.*User time (seconds): //p' time.txt)
  system=$(sed -n 's/.*System time (seconds): //p' time.txt)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
  printf '%s %s %.2f %s\n' "$name" "$wall" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$rss" | tee -a results
}

nemb_sign() { measure nemb_sign "$program" sign nemb.seed message nemb.sig; }
nemb_verify() { measure nemb_verify "$program" verify nemb.seed message nemb.sig; }
minisign_sign() { measure minisign_sign minisign -S -s minisign.key -m message -x minisign.sig; }
minisign_verify() { measure minisign_verify minisign -V -p minisign.pub -m message -x minisign.sig; }

echo "== $(minisign -v) against nemb_sign_stream, $bytes bytes, $rounds rounds, $(nproc) cores =="
cat message >/dev/null  # the file in the page cache before the first run
echo "load before: $(uptime | sed 's/.*load average: //')"
echo "run wall_s cpu_s max_rss_kib"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    nemb_sign
    minisign_sign
    nemb_verify
    minisign_verify
  else
    minisign_sign
    nemb_sign
    minisign_verify
    nemb_verify
  fi
done
echo "load after: $(uptime | sed 's/.*load average: //')"

echo "== medians (wall_s cpu_s max_rss_kib) and minisign / nemb on CPU time =="
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for op in sign verify; do
  for tool in nemb minisign; do
    wall=$(awk -v n="${tool}_$op" '$1 == n { print $2 }' results | median)
    cpu=$(awk -v n="${tool}_$op" '$1 == n { print $3 }' results | median)
    rss=$(awk -v n="${tool}_$op" '$1 == n { print $4 }' results | median)
    printf '%-16s %8s %8s %10s\n' "${tool}_$op" "$wall" "$cpu" "$rss"
    eval "${tool}_cpu=$cpu"
  done
  # shellcheck disable=SC2154  # set by the eval above
  awk -v m="$minisign_cpu" -v n="$nemb_cpu" -v op="$op" 'BEGIN { printf "%s: minisign / nemb = %.2f\n", op, m / n }'
done
