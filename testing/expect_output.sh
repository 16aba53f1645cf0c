#!/bin/sh
# expect_output.sh PATTERN COMMAND [ARGUMENT...] runs COMMAND and succeeds only when COMMAND exits
# with status 0 and a line of its output (standard output and standard error together) matches the
# extended regular expression PATTERN. CTest's PASS_REGULAR_EXPRESSION alone ignores the exit
# status, so a sanitizer report while a program cleans up would still pass. A COMMAND that exits
# with 77 has skipped itself: that status is passed on, for CTest's SKIP_RETURN_CODE.
set -u
pattern=$1
shift
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -eq 77 ]; then
  exit 77
fi
if [ "$status" -ne 0 ]; then
  echo "expect_output.sh: $1 exited with status $status" >&2
  exit 1
fi
if ! grep -Eq -- "$pattern" "$log"; then
  echo "expect_output.sh: no line of the output of $1 matches '$pattern'" >&2
  exit 1
fi
