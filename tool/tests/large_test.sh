#!/usr/bin/env bash
# Objects around the whole-buffer limit of 2^30 bytes, which the tool streams: exactly 2^30 bytes
# and one more, from a pipe into a container file and back out to a pipe (and to a file for the
# larger one), compared by hash. Zero bytes keep the input cheap; the encryption is the same.
# A script rather than a transcript (*.case): each check computes the expected hash on the fly,
# and its output is gigabytes. Environment: NEMB (the tool), NEMB_WORK (a folder it may empty).
set -euo pipefail
: "${NEMB:?path of the nemb tool}"
: "${NEMB_WORK:?work folder}"
rm -rf "$NEMB_WORK"
mkdir -p "$NEMB_WORK"
cd "$NEMB_WORK"

checks=0
die() {
  echo "FAIL: $*" >&2
  exit 1
}

# peak_kib runs a command and prints the largest resident set it reached, in KiB.
peak_kib() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}

head -c 32 /dev/urandom >key.seed
"$NEMB" public key.seed >key.pub

for size in 1073741824 1073741825; do
  want=$(head -c $size /dev/zero | sha256sum)
  head -c $size /dev/zero | "$NEMB" encrypt -r key.pub -o big.nemb
  [ "$(wc -c <big.nemb)" -gt $size ] || die "the container of $size bytes is too short"
  got=$("$NEMB" decrypt -i key.seed big.nemb 2>err | sha256sum)
  [ "$got" = "$want" ] || die "the round trip of $size bytes differs: $(cat err)"
  checks=$((checks + 1))
  if [ $size -gt 1073741824 ]; then
    # File to file, in constant memory: the peak resident set stays far below the object's size
    # (the bound leaves room for AddressSanitizer's own memory).
    peak=$(peak_kib "$NEMB" decrypt -i key.seed -o big.out big.nemb 2>err)
    [ "$(sha256sum <big.out)" = "$want" ] || die "the file of $size bytes differs: $(cat err)"
    [ "$peak" -lt 262144 ] || die "decrypting $size bytes file to file peaked at $peak KiB"
    checks=$((checks + 1))
    rm big.out
  fi
  rm big.nemb
done

echo "$checks checks passed"
