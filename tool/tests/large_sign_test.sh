#!/usr/bin/env bash
# Signatures of inputs far larger than the whole-buffer limit of 2^30 bytes, in constant memory: a
# pipe of 3 GiB is signed (spooled to an unnamed file in $TMPDIR, then read twice) and verified
# (read once), each with a peak resident set under 32 MiB, and the spool leaves nothing behind.
# Zero bytes keep the input cheap; the hashing is the same. The bounds need a build without
# sanitizers: under AddressSanitizer the commands still run, the bounds do not.
# shellcheck source=tool/tests/script.bash disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/script.bash"

size=3221225472

# peak_kib COMMAND_LINE: runs a shell command line, which must succeed, and prints the largest
# resident set of any process it ran, in KiB, with the seconds it took; its standard error is in
# ./err. The peak counts the memory a child shares with Python until it runs its program (some
# 13 MiB), so it overstates the tool's own.
peak_kib() {
  python3 -c 'import resource, subprocess, sys, time
start = time.monotonic()
code = subprocess.run(["bash", "-o", "pipefail", "-c", sys.argv[1]], stderr=open("err", "w")).returncode
if code != 0:
    sys.exit(code)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, "%.1f" % (time.monotonic() - start))' "$1"
}

bounded=1
if ldd "$NEMB" | grep libasan >/dev/null; then
  bounded=0
  echo "SKIP: an AddressSanitizer build; the peaks are printed, not bounded" >&2
fi
# at_most KIB WHAT: the last peak stays under the bound (in a build without sanitizers).
at_most() {
  echo "$2: peak $peak KiB in $seconds s" >&2
  [ "$bounded" -eq 0 ] || [ "$peak" -lt "$1" ] || die "$2 peaked at $peak KiB"
  pass
}

head -c 32 /dev/urandom >key.seed
"$NEMB" identity public key.seed >key.sigkey 2>/dev/null
mkdir spool

read -r peak seconds < <(peak_kib "head -c $size /dev/zero |
  TMPDIR='$PWD/spool' '$NEMB' sign -i key.seed --context large -o big.sig") ||
  die "signing a pipe of $size bytes: $(cat err)"
at_most 32768 "sign of a 3 GiB pipe"
[ -z "$(ls -A spool)" ] || die "the spool left $(ls -A spool)"
pass

read -r peak seconds < <(peak_kib "head -c $size /dev/zero |
  '$NEMB' verify -k key.sigkey -s big.sig --context large") ||
  die "verifying a pipe of $size bytes: $(cat err)"
grep -q '^signature verified$' err || die "verify of a 3 GiB pipe: $(cat err)"
at_most 32768 "verify of a 3 GiB pipe"

finish
