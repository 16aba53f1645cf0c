#!/usr/bin/env bash
# Writers of one identity log. nemb identity add-device takes the log's lock file before it reads
# the log and holds it until the new version is on disk, passphrase included: of two runs started
# together on one log, one adds its device and the other stops at once, saying why, and the log
# verifies with exactly one new entry. A writer killed inside the lock leaves the log as it was
# and the lock free, and a writer that read an older head is refused.
# shellcheck source=tool/tests/script.bash
source "$(dirname "$0")/script.bash"

# list_of LOG prints what nemb identity show says of a log, pinned to the identity.
list_of() {
  "$NEMB" identity show --log "$1" --binding alice.binding --id "$id"
}

# An identity made on device A (a key file, so that its runs read a passphrase), with the
# requests of devices B, C and D (raw seeds) and a recovery identity R.
expect_ok "$NEMB" identity new -o a.key --passphrase-file pass
for name in b c d r; do
  head -c 32 /dev/urandom >"$name.seed"
done
expect_ok "$NEMB" identity public -o r.sigkey r.seed
expect_ok "$NEMB" identity init -i a.key --label laptop --recovery-key r.sigkey -o alice.log \
  --binding-out alice.binding --passphrase-file pass
id=$(sed -n 's/^identity: //p' out)
[ ${#id} -eq 64 ] || die "identity init printed no identity id: $(cat out)"
for name in b c d; do
  expect_ok "$NEMB" identity enrol -i "$name.seed" --id "$id" --label "device $name" \
    -o "$name.request"
done
first_head=$(list_of alice.log | sed -n 's/^head: //p')

# Two runs started together, adding B and C. Each reads its passphrase from a named pipe that
# nothing writes to yet, so the run that takes the lock waits inside it; the other finds the lock
# taken and ends.
mkfifo b.fifo c.fifo
timeout 60 "$NEMB" identity add-device --log alice.log --binding alice.binding -i a.key \
  --passphrase-file b.fifo b.request >b.out 2>b.err &
pid_b=$!
timeout 60 "$NEMB" identity add-device --log alice.log --binding alice.binding -i a.key \
  --passphrase-file c.fifo c.request >c.out 2>c.err &
pid_c=$!
status=0
wait -n -p ended "$pid_b" "$pid_c" || status=$?
[ "$status" -eq 1 ] || die "the run that ended first exited with $status: $(cat b.err c.err)"
if [ "$ended" = "$pid_b" ]; then
  loser=b winner=c winner_pid=$pid_c
else
  loser=c winner=b winner_pid=$pid_b
fi
lock=$(realpath alice.log).lock
[ "$(wc -l <"$loser.err")" -eq 1 ] || die "the losing run said more than one line: $(cat "$loser.err")"
grep -qxF "nemb: alice.log is being changed by another process, which holds its lock file $lock; nothing was changed: run the command again once that one has ended" \
  "$loser.err" || die "the losing run said: $(cat "$loser.err")"
[ ! -s "$loser.out" ] || die "the losing run printed: $(cat "$loser.out")"
pass
[ "$(list_of alice.log | sed -n 's/^head: //p')" = "$first_head" ] ||
  die "the log changed before the winning run had its passphrase"
pass
# The passphrase reaches both pipes; only the winner reads its own.
exec 5<>b.fifo 6<>c.fifo
cat pass >&5
cat pass >&6
status=0
wait "$winner_pid" || status=$?
exec 5>&- 6>&-
[ "$status" -eq 0 ] || die "the winning run exited with $status: $(cat "$winner.err")"
pass
grep -qx "request: add the device \"device $winner\", signing fingerprint .*" "$winner.err" ||
  die "the winning run showed no request: $(cat "$winner.err")"
pass

# The log verifies with exactly one new entry: the winner's device, beside A.
list_of alice.log >listed
grep -qx 'entries: 2' listed || die "expected 2 entries: $(cat listed)"
grep -qx 'devices: 2' listed || die "expected 2 devices: $(cat listed)"
grep -q "^device: .* \"device $winner\" (entry 1)\$" listed || die "no device $winner: $(cat listed)"
! grep -q "\"device $loser\"" listed || die "the losing run's device is in the log: $(cat listed)"
pass
expect_ok "$NEMB" identity verify --log alice.log --binding alice.binding --id "$id"
grep -qx 'devices: 2' out || die "identity verify counts: $(cat out)"
pass
second_head=$(sed -n 's/^head: //p' listed)

# The losing run again, with the head it read before: the log changed since, so it is refused and
# left as it was.
cp alice.log before.log
expect_fail 1 "the log's head is not the expected head" "$NEMB" identity add-device --log alice.log \
  --binding alice.binding -i a.key --expect-head "$first_head" --passphrase-fd 9 "$loser.request"
same_file alice.log before.log

# A writer killed while it holds the lock: the log stays as it was, nothing is left beside it,
# and the lock is free again.
mkfifo d.fifo
"$NEMB" identity add-device --log alice.log --binding alice.binding -i a.key \
  --passphrase-file d.fifo d.request >d.out 2>d.err &
writer=$!
trap 'kill -KILL "$writer" 2>/dev/null || true' EXIT
# Whether the writer holds the lock is read from /proc/locks, which takes no lock itself.
inode=$(stat -c %i alice.log.lock)
held=0
for _ in $(seq 1000); do
  if awk -v pid="$writer" -v inode="$inode" '
      $2 == "FLOCK" && $5 == pid { split($6, id, ":"); if (id[3] == inode) found = 1 }
      END { exit !found }' /proc/locks; then
    held=1
    break
  fi
  sleep 0.01
done
[ "$held" -eq 1 ] || die "the run never took the lock: $(cat d.err)"
pass
kill -KILL "$writer"
status=0
wait "$writer" 2>/dev/null || status=$?
[ "$status" -eq 137 ] || die "the writer ended with $status, not by SIGKILL: $(cat d.err)"
flock -n alice.log.lock true || die "the lock is still held after the writer was killed"
pass
same_file alice.log before.log
leftovers=$(find . -maxdepth 1 -name '.nemb-*' | wc -l)
[ "$leftovers" -eq 0 ] || die "temporary files are left: $(find . -maxdepth 1 -name '.nemb-*')"
pass

# The next writer adds the device, on the head it read under the lock.
expect_ok "$NEMB" identity add-device --log alice.log --binding alice.binding -i a.key \
  --expect-head "$second_head" --passphrase-file pass d.request
grep -qx 'devices: 3' out || die "expected 3 devices: $(cat out)"
pass
list_of alice.log | grep -qx 'entries: 3' || die "expected 3 entries"
pass

finish
