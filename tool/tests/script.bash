# shellcheck shell=bash
# The prelude of the tool's tests that are loops and process control (kills, limits, signals)
# rather than transcripts (sourced). Environment: NEMB (the tool), NEMB_WORK (a folder this test
# may empty).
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

# pass counts one check that held.
pass() {
  checks=$((checks + 1))
}

# expect_ok runs a command that must succeed; its output is in ./out and ./err.
expect_ok() {
  local status=0
  "$@" >out 2>err || status=$?
  [ "$status" -eq 0 ] || die "exit $status from: $* -- $(cat err)"
  pass
}

# expect_fail STATUS PATTERN COMMAND...: the command must exit with STATUS and say PATTERN on
# standard error, in one line beginning with "nemb: " (a usage error adds one line of advice), and
# write nothing to standard output.
expect_fail() {
  local want=$1 pattern=$2
  shift 2
  local status=0
  "$@" >out 2>err || status=$?
  [ "$status" -eq "$want" ] || die "expected exit $want, got $status from: $* -- $(cat err)"
  grep -q -- "$pattern" err || die "expected '$pattern' from: $* -- got: $(cat err)"
  head -n 1 err | grep -q '^nemb: ' || die "the first line does not begin with 'nemb: ': $(cat err)"
  local lines
  lines=$(wc -l <err)
  if [ "$want" -eq 1 ]; then
    [ "$lines" -eq 1 ] || die "expected one line from: $* -- got: $(cat err)"
  else
    [ "$lines" -le 2 ] || die "expected at most two lines from: $* -- got: $(cat err)"
  fi
  [ ! -s out ] || die "standard output is not empty after a failure of: $*"
  pass
}

# same_file A B: the two files hold the same bytes.
same_file() {
  cmp -s "$1" "$2" || die "$1 and $2 differ"
  pass
}
# absent FILE: a failed command left no output behind.
absent() {
  [ ! -e "$1" ] || die "$1 exists"
  pass
}

finish() {
  echo "$checks checks passed"
}

printf 'correct horse battery staple\n' >pass
printf 'wrong horse battery staple\n' >wrong
