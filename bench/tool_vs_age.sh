#!/usr/bin/env bash
# The nemb tool against age (the Debian package, 1.1.1 on Debian 12) on one file, file to file in
# one folder on the same disk: encryption and decryption, taking turns in every round (the order
# alternates from round to round), each run timed by GNU time (wall clock, user and system CPU,
# maximum resident set size). Both use a key that needs no passphrase (a raw identity seed for
# nemb, an age identity file), so that no key derivation is timed. Prints every run, then the
# medians and the ratio age / nemb (above 1: nemb is faster), with the machine's load.
#
# Usage: bench/tool_vs_age.sh [ROUNDS]   (default 5)
# Environment: NEMB_BENCH_BYTES (default 1073741824), NEMB_BENCH_DIR (the folder for the files,
# default $TMPDIR or /tmp; about five times the size is needed), NEMB (a nemb binary; default the
# release preset's, built here if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
bytes=${NEMB_BENCH_BYTES:-1073741824}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
if ! command -v age >/dev/null || [ ! -x /usr/bin/time ]; then
  echo "== Installing age and GNU time (Debian packages) =="
  as_root apt-get install -y age time >/dev/null 2>&1 ||
    { as_root apt-get update >/dev/null && as_root apt-get install -y age time >/dev/null; }
fi
nemb=${NEMB:-build/release/tool/nemb}
if [ ! -x "$nemb" ]; then
  echo "== Building the release tool =="
  cmake --preset release >/dev/null
  cmake --build build/release -j 2 --target nemb_cli >/dev/null
fi
nemb=$(realpath "$nemb")

work=$(mktemp -d "${NEMB_BENCH_DIR:-${TMPDIR:-/tmp}}/nemb-vs-age.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "$bytes" /dev/urandom >plain
head -c 32 /dev/urandom >nemb.seed
"$nemb" public nemb.seed >nemb.pub
age-keygen -o age.key 2>/dev/null
age-keygen -y age.key >age.pub

# seconds converts GNU time's elapsed "[h:]m:ss.ss" to seconds.
seconds() {
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<<"$1"
}

# measure NAME COMMAND...: one run, after removing its output and flushing earlier writes; appends
# "NAME wall cpu maxrss_kib" to ./results.
measure() {
  local name=$1 output=$2
  shift 2
  rm -f "$output"
  sync
  /usr/bin/time -v -o time.txt "$@" 2>/dev/null
  local wall user system rss
  wall=$(seconds "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt)")
  user=$(sed -n 's/.*User time (seconds): //p' time.txt)
  system=$(sed -n 's/.*System time (seconds): //p' time.txt)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
  printf '%s %s %.2f %s\n' "$name" "$wall" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$rss" | tee -a results
}

nemb_encrypt() { measure nemb_encrypt nemb.enc "$nemb" encrypt -r nemb.pub -o nemb.enc plain; }
age_encrypt() { measure age_encrypt age.enc age -R age.pub -o age.enc plain; }
nemb_decrypt() { measure nemb_decrypt nemb.dec "$nemb" decrypt -i nemb.seed -o nemb.dec nemb.enc; }
age_decrypt() { measure age_decrypt age.dec age -d -i age.key -o age.dec age.enc; }

echo "== $(age --version | head -n 1) against nemb $("$nemb" --version | cut -d' ' -f2), $bytes bytes, $rounds rounds =="
echo "load before: $(uptime | sed 's/.*load average: //')"
echo "run wall_s cpu_s max_rss_kib"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    nemb_encrypt
    age_encrypt
    nemb_decrypt
    age_decrypt
  else
    age_encrypt
    nemb_encrypt
    age_decrypt
    nemb_decrypt
  fi
  if [ "$round" -eq 1 ]; then
    if ! cmp -s plain nemb.dec || ! cmp -s plain age.dec; then
      echo "a round trip failed" >&2
      exit 1
    fi
  fi
done
echo "load after: $(uptime | sed 's/.*load average: //')"

# median NAME COLUMN
median() {
  awk -v n="$1" -v c="$2" '$1 == n { print $c }' results | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# largest NAME COLUMN
largest() {
  awk -v n="$1" -v c="$2" '$1 == n && $c > m { m = $c } END { print m }' results
}

echo
echo "Medians of $rounds runs; max RSS is the largest of the runs."
echo "| Operation | nemb wall | age wall | age / nemb | nemb CPU | age CPU | nemb max RSS | age max RSS |"
echo "|---|---|---|---|---|---|---|---|"
for op in encrypt decrypt; do
  nw=$(median "nemb_$op" 2)
  aw=$(median "age_$op" 2)
  printf '| %s | %.2f s | %.2f s | %.2f | %.2f s | %.2f s | %d KiB | %d KiB |\n' "$op" "$nw" "$aw" \
    "$(awk -v a="$aw" -v n="$nw" 'BEGIN { print a / n }')" "$(median "nemb_$op" 3)" "$(median "age_$op" 3)" \
    "$(largest "nemb_$op" 4)" "$(largest "age_$op" 4)"
done
