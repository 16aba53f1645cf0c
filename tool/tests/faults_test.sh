#!/usr/bin/env bash
# The tool under faults: killed at any moment, stopped by a file size limit, signals at the
# passphrase prompt, and no core dump. An output appears under its name only complete and
# verified, and nothing holding plaintext is ever left beside it.
source "$(dirname "$0")/common.sh"
command -v perl >/dev/null || die "perl is missing"
command -v script >/dev/null || die "script(1) is missing (Debian package bsdutils)"

# ended_by COMMAND...: runs the command and prints "signal N" or "exit N", which a shell's $?
# cannot tell apart (a death by SIGINT and exit(130) both read as 130).
ended_by() {
  perl -e 'system(@ARGV); print $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8), "\n"' "$@"
}

# now_ms prints a clock in milliseconds; sleep_ms sleeps that long.
now_ms() {
  echo $(($(date +%s%N) / 1000000))
}
sleep_ms() {
  sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"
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

# ---- Killed at random moments ----
# SIGKILL cannot be caught: only an output that has no name until it is complete leaves nothing
# behind. Each command is killed at a random moment of its run (measured first), a few times past
# its end too; after every kill the final name is absent or holds the whole verified result, and
# the folder holds nothing else.
mkdir kills
head -c 16777216 /dev/urandom >kills/plain
"$NEMB" encrypt -r key.pub -o kills/sealed.nemb kills/plain 2>/dev/null

# kill_runs RUNS CHECK COMMAND...: runs COMMAND RUNS times, each killed by SIGKILL after a random
# delay of up to 1.3 times one uninterrupted run, then runs CHECK.
kill_runs() {
  local runs=$1 check=$2
  shift 2
  local start took
  start=$(now_ms)
  "$@" >/dev/null 2>&1 || die "the run to measure failed: $*"
  took=$(($(now_ms) - start))
  $check
  for _ in $(seq "$runs"); do
    local delay=$((RANDOM % (took * 13 / 10 + 1)))
    "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep_ms "$delay"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    $check
  done
  pass
}

check_encrypted() {
  if [ -e kills/out.nemb ]; then
    "$NEMB" decrypt -i key.seed -o kills/check kills/out.nemb 2>/dev/null ||
      die "a killed encrypt left an incomplete kills/out.nemb"
    cmp -s kills/check kills/plain || die "a killed encrypt left another container"
    rm kills/out.nemb kills/check
  fi
  leftovers kills plain sealed.nemb
}
kill_runs 30 check_encrypted "$NEMB" encrypt -r key.pub -o kills/out.nemb kills/plain

check_decrypted() {
  if [ -e kills/out.plain ]; then
    cmp -s kills/out.plain kills/plain || die "a killed decrypt left an incomplete kills/out.plain"
    rm kills/out.plain
  fi
  leftovers kills plain sealed.nemb
}
kill_runs 30 check_decrypted "$NEMB" decrypt -i key.seed -o kills/out.plain kills/sealed.nemb

# passwd replaces the only copy of a secret: after every kill the key file opens with the old
# passphrase or the new one, and keeps its mode. The new file can only take the name of an
# existing one through a short name of its own and a rename; a kill between those two calls
# leaves it there, complete, sealed and mode 0600, which is the one thing allowed here.
rm kills/plain
cp alice.key kills/k.key
chmod 640 kills/k.key
printf 'second horse battery staple\n' >pass2
cp pass old.pass
cp pass2 new.pass
check_passwd() {
  local stray
  for stray in kills/.nemb-*; do
    [ -e "$stray" ] || continue
    "$NEMB" inspect "$stray" | grep -q 'NEMB key file' || die "$stray is not a key file"
    [ "$(stat -c %a "$stray")" = 640 ] || die "$stray is not the kept mode"
    echo "note: a kill between link and rename left $stray, complete" >&2
    rm "$stray"
  done
  leftovers kills sealed.nemb k.key
  [ "$(stat -c %a kills/k.key)" = 640 ] || die "passwd changed the mode to $(stat -c %a kills/k.key)"
  if "$NEMB" public --passphrase-file pass kills/k.key >/dev/null 2>&1; then
    cp pass old.pass
    cp pass2 new.pass
  elif "$NEMB" public --passphrase-file pass2 kills/k.key >/dev/null 2>&1; then
    cp pass2 old.pass
    cp pass new.pass
  else
    die "a killed passwd left a key file that opens with neither passphrase"
  fi
}
kill_runs 30 check_passwd "$NEMB" passwd --passphrase-file old.pass --new-passphrase-file new.pass \
  kills/k.key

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
