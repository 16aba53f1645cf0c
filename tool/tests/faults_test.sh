#!/usr/bin/env bash
# The tool under faults: stopped by a file size limit, signals at the passphrase prompt, and no
# core dump.
source "$(dirname "$0")/common.sh"
command -v perl >/dev/null || die "perl is missing"
command -v script >/dev/null || die "script(1) is missing (Debian package bsdutils)"

# ended_by COMMAND...: runs the command and prints "signal N" or "exit N", which a shell's $?
# cannot tell apart (a death by SIGINT and exit(130) both read as 130).
ended_by() {
  perl -e 'system(@ARGV); print $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8), "\n"' "$@"
}

# leftovers FOLDER EXPECTED...: fails unless FOLDER holds exactly the names given.
leftovers() {
  local folder=$1
  shift
  local want got
  want=$(printf '%s\n' "$@" | sort)
  got=$(ls -A "$folder" | sort)
  [ "$got" = "$want" ] || die "$folder holds: $(echo "$got" | tr '\n' ' '), expected: $*"
}

head -c 32 /dev/urandom >key.seed
"$NEMB" public key.seed >key.pub
"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub 2>/dev/null
printf 'hello, terminal\n' >text
"$NEMB" encrypt -r alice.pub -o text.nemb text

# ---- A file size limit ----
# SIGXFSZ is ignored: a write past the limit fails with EFBIG, and the command says so.
head -c 4194304 /dev/urandom >big
"$NEMB" encrypt -r key.pub -o big.nemb big
mkdir limited
for command in "encrypt -r key.pub -o limited/out big" "decrypt -i key.seed -o limited/out big.nemb"; do
  # shellcheck disable=SC2086 # the command is several words
  result=$(ulimit -f 1024 && ended_by "$NEMB" $command 2>err)
  [ "$result" = "exit 1" ] && grep -q '^nemb: cannot write limited/out: File too large$' err ||
    die "$command under ulimit -f: $result $(cat err)"
  leftovers limited
  pass
done
result=$(ulimit -f 1024 &&
  ended_by sh -c 'exec "$0" decrypt -i key.seed big.nemb >limited/stdout' "$NEMB" 2>err)
[ "$result" = "exit 1" ] && grep -q 'cannot write standard output: File too large' err ||
  die "decrypt to standard output under ulimit -f: $result $(cat err)"
pass

# ---- Signals at the passphrase prompt ----
# Every signal that ends the process puts the terminal's echo back first and ends the process by
# that same signal, so that the shell sees how it ended. The command runs on a pseudo-terminal;
# the same terminal's settings are read once it has ended.
cat >report.pl <<'EOF'
# Runs a command, writes its process id to tool.pid and prints how it ended. A background job
# starts with SIGINT and SIGQUIT ignored, which the command would keep: they are reset first.
my $pid = fork;
if (!$pid) { $SIG{INT} = 'DEFAULT'; $SIG{QUIT} = 'DEFAULT'; exec @ARGV; }
open my $f, '>', 'tool.pid';
print $f $pid;
close $f;
waitpid $pid, 0;
print $? & 127 ? 'signal ' . ($? & 127) : 'exit ' . ($? >> 8), "\n";
EOF
for signal in HUP INT QUIT TERM; do
  rm -f keys.fifo tool.pid
  mkfifo keys.fifo
  script -qec "perl report.pl '$NEMB' decrypt -i alice.key text.nemb; stty -a" /dev/null \
    <keys.fifo >screen 2>&1 &
  script_pid=$!
  exec 4>keys.fifo
  for _ in $(seq 200); do
    grep -q 'Passphrase for' screen 2>/dev/null && [ -s tool.pid ] && break
    sleep 0.05
  done
  kill -"$signal" "$(cat tool.pid)"
  exec 4>&-
  wait "$script_pid" || true
  tr -d '\r' <screen | grep -qE "signal $(kill -l "$signal")\$" ||
    die "SIG$signal at the prompt: not ended by the signal: $(cat screen)"
  tr ' \r' '\n\n' <screen | grep -qx -- '-echo' && die "SIG$signal at the prompt left echo off: $(cat screen)"
  tr ' \r' '\n\n' <screen | grep -qx -- 'echo' || die "no terminal settings after SIG$signal: $(cat screen)"
  pass
done

# ---- No core dump ----
# While the tool waits for a passphrase, its limits show no core file, and (run as another user)
# its /proc entries belong to root: the process is not dumpable, so neither a crash nor another
# process of the same user can copy its memory.
# waiting_for_passphrase PID: waits until the process reads its passphrase from descriptor 3,
# which is long after it set its limits.
waiting_for_passphrase() {
  for _ in $(seq 200); do
    [ "$(cut -d ' ' -f 1,2 "/proc/$1/syscall" 2>/dev/null)" = "0 0x3" ] && return
    sleep 0.05
  done
  die "process $1 never read its passphrase: $(cat "/proc/$1/syscall" 2>&1)"
}
rm -f hold.fifo
mkfifo hold.fifo
exec 7<>hold.fifo
# The tool gets the reading end only: were it to hold the writing one too, it would wait for
# ever once this script ended.
(
  ulimit -c unlimited 2>/dev/null || true
  exec "$NEMB" decrypt -i alice.key --passphrase-fd 3 -o core.out text.nemb 3<hold.fifo 7>&-
) 2>err &
hold_pid=$!
waiting_for_passphrase "$hold_pid"
grep -E '^Max core file size +0 +0 ' /proc/$hold_pid/limits >/dev/null ||
  die "core files allowed: $(grep core /proc/$hold_pid/limits)"
pass
cat pass >&7
exec 7>&-
wait "$hold_pid" || die "decrypt after the pause: $(cat err)"
same_file core.out text
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  mkdir other
  chmod 777 other
  cp alice.key text.nemb other/
  chmod 644 other/alice.key
  exec 7<>hold.fifo
  setpriv --reuid=4242 --regid=4242 --clear-groups \
    "$NEMB" decrypt -i other/alice.key --passphrase-fd 3 -o /dev/null other/text.nemb 3<hold.fifo 7>&- 2>err &
  hold_pid=$!
  waiting_for_passphrase "$hold_pid"
  [ "$(stat -c %u /proc/$hold_pid/status)" = 0 ] ||
    die "the tool run as user 4242 is dumpable: /proc/$hold_pid belongs to $(stat -c %u /proc/$hold_pid/status)"
  cat pass >&7
  exec 7>&-
  wait "$hold_pid" || die "decrypt as user 4242: $(cat err)"
  pass
else
  echo "SKIP: the dumpable check needs root and setpriv (it runs the tool as another user)" >&2
fi

finish
