#!/usr/bin/env bash
# Writers of one identity card. nemb epoch new takes the card's lock file before it reads the card
# and holds it until the new key file and the new card are on disk, passphrases included: of two
# runs started together on one card, one adds its epoch and the other stops at once, writing no
# key file, and the card holds exactly one new epoch. A run killed inside the lock leaves the card
# as it was, no key file, and the lock free.
# shellcheck source=tool/tests/script.bash
source "$(dirname "$0")/script.bash"

# card_epochs CARD prints the number of epochs nemb identity show finds in a card.
card_epochs() {
  "$NEMB" identity show --card "$1" | sed -n 's/^epochs: //p'
}

# An identity made on device A, a key file, so that epoch new reads its passphrase.
expect_ok "$NEMB" identity new -o a.key --passphrase-file pass
head -c 32 /dev/urandom >r.seed
expect_ok "$NEMB" identity public -o r.sigkey r.seed
expect_ok "$NEMB" identity init -i a.key --label laptop --recovery-key r.sigkey -o alice.log \
  --binding-out alice.binding --card-out alice.card --epoch-key-out alice-0.key \
  --passphrase-file pass --epoch-passphrase-file pass
[ "$(card_epochs alice.card)" = 1 ] || die "the new card does not hold one epoch"
pass

# Two runs started together. Each reads its passphrases (the device's, then the new key file's)
# from a named pipe that nothing writes to yet, so the run that takes the lock waits inside it; the
# other finds the lock taken and ends.
mkfifo b.fifo c.fifo
for name in b c; do
  timeout 60 "$NEMB" epoch new --card alice.card -i a.key -o "epoch-$name.key" \
    --passphrase-file "$name.fifo" --epoch-passphrase-file pass >"$name.out" 2>"$name.err" &
  eval "pid_$name=\$!"
done
status=0
# shellcheck disable=SC2154 # pid_b and pid_c are set by the eval above
wait -n -p ended "$pid_b" "$pid_c" || status=$?
[ "$status" -eq 1 ] || die "the run that ended first exited with $status: $(cat b.err c.err)"
if [ "$ended" = "$pid_b" ]; then
  loser=b winner=c winner_pid=$pid_c
else
  loser=c winner=b winner_pid=$pid_b
fi
lock=$(realpath alice.card).lock
grep -qxF "nemb: alice.card is being changed by another process, which holds its lock file $lock; nothing was changed: run the command again once that one has ended" \
  "$loser.err" || die "the losing run said: $(cat "$loser.err")"
absent "epoch-$loser.key"
[ "$(card_epochs alice.card)" = 1 ] || die "the card changed before the winner had its passphrase"
pass
exec 5<>b.fifo 6<>c.fifo
cat pass >&5
cat pass >&6
status=0
wait "$winner_pid" || status=$?
exec 5>&- 6>&-
[ "$status" -eq 0 ] || die "the winning run exited with $status: $(cat "$winner.err")"
grep -qx 'epoch 1: .*' "$winner.out" || die "the winning run printed: $(cat "$winner.out")"
[ "$(stat -c %a "epoch-$winner.key")" = 600 ] || die "the new key file is not 0600"
[ "$(card_epochs alice.card)" = 2 ] || die "the card does not hold exactly one new epoch"
pass

# A run killed while it holds the lock, waiting for the device's passphrase: the card stays as it
# was, no key file is left, and the lock is free again.
cp alice.card before.card
mkfifo d.fifo
"$NEMB" epoch new --card alice.card -i a.key -o epoch-d.key --passphrase-file d.fifo \
  --epoch-passphrase-file pass >d.out 2>d.err &
writer=$!
trap 'kill -KILL "$writer" 2>/dev/null || true' EXIT
inode=$(stat -c %i "$lock")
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
flock -n "$lock" true || die "the lock is still held after the writer was killed"
pass
same_file alice.card before.card
absent epoch-d.key
leftovers=$(find . -maxdepth 1 -name '.nemb-*' | wc -l)
[ "$leftovers" -eq 0 ] || die "temporary files are left: $(find . -maxdepth 1 -name '.nemb-*')"
pass

# The next run adds epoch 2.
expect_ok "$NEMB" epoch new --card alice.card -i a.key -o epoch-e.key --passphrase-file pass \
  --epoch-passphrase-file pass
grep -qx 'epoch 2: .*' out || die "expected epoch 2: $(cat out)"
[ "$(card_epochs alice.card)" = 3 ] || die "expected 3 epochs"
pass

finish
