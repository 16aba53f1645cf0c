#!/usr/bin/env bash
# The tool under faults: killed at any moment, stopped by a file size limit, an input truncated
# while it is read, signals at the passphrase prompt, files whose size lies, and no core dump. An
# output appears under its name only complete and verified, and nothing holding plaintext is ever
# left beside it.
# shellcheck source=tool/tests/script.bash disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/script.bash"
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
  got=$(find "$folder" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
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
# shellcheck disable=SC2016 # $0 is expanded by the inner shell
result=$(ulimit -f 1024 &&
  ended_by sh -c 'exec "$0" decrypt -i key.seed big.nemb >limited/stdout' "$NEMB" 2>err)
[ "$result" = "exit 1" ] && grep -q 'cannot write standard output: File too large' err ||
  die "decrypt to standard output under ulimit -f: $result $(cat err)"
pass

# ---- An input truncated while it is read ----
# Inputs are read with read and pread, never through a mapping, which would kill the process with
# SIGBUS when the file shrinks. A named pipe as the output holds decryption back while the
# container is cut to half its size.
head -c 33554432 /dev/zero >zeros
"$NEMB" encrypt -r key.pub -o shrinking.nemb zeros
mkfifo slow.fifo
"$NEMB" decrypt -i key.seed -o slow.fifo shrinking.nemb 2>err &
decrypt_pid=$!
exec 5<slow.fifo
head -c 1048576 <&5 >/dev/null
truncate -s 16777216 shrinking.nemb
cat <&5 >/dev/null
exec 5<&-
status=0
wait "$decrypt_pid" || status=$?
[ "$status" -eq 1 ] && grep -q '^nemb: shrinking.nemb changed while it was read; the [0-9]* bytes already written to slow.fifo are incomplete or unauthenticated and must be discarded$' err ||
  die "decrypt of a container truncated meanwhile: $status $(cat err)"
pass

# inspect looks at a whole file: a container of 1 GiB, generated with holes in place of its
# chunks' contents (inspect reads only the chunk heads), loses its end at a random moment of the
# walk, several times. inspect ends with a description or with "changed while it was read",
# never by a signal.
# write_heads FILE OFFSET FIRST COUNT: writes the heads of full chunks (kind 1, 65552 sealed
# bytes) FIRST to COUNT - 1, 65557 bytes apart from OFFSET on, then a final chunk of 17 sealed
# bytes, where the file ends.
write_heads() {
  python3 - "$@" <<'EOF'
import sys
path, offset, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(path, 'r+b') as f:
    for i in range(first, count):
        f.seek(offset + i * 65557)
        f.write(b'\x01\x00\x01\x00\x10')
    f.seek(offset + count * 65557)
    f.write(b'\x02\x00\x00\x00\x11' + bytes(17))
EOF
}
header=$("$NEMB" inspect text.nemb | sed -n 's/^  header: \([0-9]*\) bytes$/\1/p')
head -c $((header + 16)) text.nemb >walked.nemb
write_heads walked.nemb $((header + 16)) 0 16384
"$NEMB" inspect walked.nemb >out || die "inspect of the generated container: $(cat out)"
grep -q 'payload: .* in 16385 chunks, 1073741825 bytes of plaintext' out ||
  die "the generated container: $(cat out)"
pass
start=$(now_ms)
"$NEMB" inspect walked.nemb >/dev/null
took=$(($(now_ms) - start))
for _ in $(seq 6); do
  "$NEMB" inspect walked.nemb >out 2>err &
  inspect_pid=$!
  sleep_ms $((RANDOM % (took + 1)))
  truncate -s -100000 walked.nemb
  status=0
  wait "$inspect_pid" || status=$?
  [ "$status" -le 1 ] || die "inspect of a file truncated meanwhile ended with $status: $(cat err)"
  [ "$status" -eq 0 ] || grep -q '^nemb: walked.nemb changed while it was read$' err ||
    grep -q 'cut short' out || die "inspect of a file truncated meanwhile: $(cat out err)"
  # The last chunks again, for the next round.
  write_heads walked.nemb $((header + 16)) 16380 16384
done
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
  tr ' \r' '\n' <screen | grep -qx -- '-echo' && die "SIG$signal at the prompt left echo off: $(cat screen)"
  tr ' \r' '\n' <screen | grep -qx -- 'echo' || die "no terminal settings after SIG$signal: $(cat screen)"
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

# ---- Files whose size lies ----
# /proc gives size 0 for files with content, and /sys gives 4096 for files of a few bytes: such
# files are read to their end, as pipes are (and spooled when they must be read twice). (cmp
# trusts the sizes too: it is given what cat reads.)
expect_ok "$NEMB" encrypt -r key.pub -o version.nemb /proc/version
expect_ok "$NEMB" decrypt -i key.seed -o version.out version.nemb
same_file version.out <(cat /proc/version)
"$NEMB" identity new -o id.key --passphrase-file pass >/dev/null 2>&1
expect_ok "$NEMB" encrypt -r key.pub --sign-with id.key --passphrase-file pass -o signed.nemb \
  /proc/version
expect_ok "$NEMB" decrypt -i key.seed -o signed.out signed.nemb
same_file signed.out <(cat /proc/version)
expect_ok "$NEMB" encrypt -r key.pub -o cpuinfo.nemb /proc/cpuinfo
expect_ok "$NEMB" decrypt -i key.seed -o cpuinfo.out cpuinfo.nemb
grep -q '^processor' cpuinfo.out || die "/proc/cpuinfo did not come back: $(head -c 200 cpuinfo.out)"
pass
sys_file=/sys/kernel/mm/transparent_hugepage/enabled
if [ -r "$sys_file" ]; then
  expect_ok "$NEMB" encrypt -r key.pub -o sys.nemb "$sys_file"
  expect_ok "$NEMB" decrypt -i key.seed -o sys.out sys.nemb
  same_file sys.out <(cat "$sys_file")
else
  echo "SKIP: $sys_file is missing; the sysfs case is not run" >&2
fi

finish
