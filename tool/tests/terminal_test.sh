#!/usr/bin/env bash
# The tool on a terminal, through a pseudo-terminal made by script(1): binary output is refused,
# passphrases are asked without echo (twice for a new key file), and plaintext is shown only when
# it is text.
source "$(dirname "$0")/common.sh"
command -v script >/dev/null || die "script(1) is missing (Debian package bsdutils)"

# on_terminal COMMAND: runs the command with a pseudo-terminal as its standard input, output and
# error; the terminal's output lands in ./tty and the command's exit status is returned.
on_terminal() {
  script -qec "$*" /dev/null </dev/null >tty 2>&1
}

# typing PASSPHRASE... -- COMMAND: runs the command on a pseudo-terminal and types each passphrase
# once its prompt has appeared, so that the terminal is already silent when it arrives.
typing() {
  local answers=()
  while [ "$1" != -- ]; do
    answers+=("$1")
    shift
  done
  shift
  rm -f keys.fifo
  mkfifo keys.fifo
  script -qec "$*" /dev/null <keys.fifo >tty 2>&1 &
  local pid=$!
  exec 4>keys.fifo
  local prompts=0 answer
  for answer in "${answers[@]}"; do
    prompts=$((prompts + 1))
    for _ in $(seq 200); do
      [ "$(grep -o 'assphrase' tty 2>/dev/null | wc -l)" -ge "$prompts" ] && break
      sleep 0.05
    done
    printf '%s\n' "$answer" >&4
  done
  exec 4>&-
  local status=0
  wait "$pid" || status=$?
  return "$status"
}

"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub
printf 'hello, terminal\n' >text
head -c 1000 /dev/urandom >binary

# Binary output never goes to a terminal; text does.
status=0
on_terminal "$NEMB" encrypt -r alice.pub text || status=$?
[ "$status" -eq 1 ] && grep -q 'refusing to write binary output to a terminal' tty ||
  die "encrypt to a terminal: $status $(cat tty)"
pass
on_terminal "$NEMB" public --passphrase-file pass alice.key || die "public: $(cat tty)"
grep -q 'nemb-public-key:' tty || die "public: $(cat tty)"
pass
# Binary output to a terminal is refused before any passphrase is asked.
"$NEMB" identity new -o bob.key --passphrase-file pass >/dev/null 2>&1
status=0
on_terminal "$NEMB" identity public bob.key || status=$?
[ "$status" -eq 1 ] && grep -q 'refusing to write binary output to a terminal' tty &&
  ! grep -q 'assphrase for' tty || die "identity public to a terminal: $status $(cat tty)"
pass

# A new key file: the passphrase is asked twice and never echoed.
secret='terminal passphrase 42'
typing "$secret" "$secret" -- "$NEMB" keygen -o typed.key || die "keygen: $(cat tty)"
grep -q 'Repeat the passphrase' tty || die "no confirmation prompt: $(cat tty)"
grep -q "$secret" tty && die "the passphrase was echoed: $(cat tty)"
pass
printf '%s\n' "$secret" >typed.pass
"$NEMB" public --passphrase-file typed.pass typed.key >/dev/null || die "the typed passphrase"
pass
status=0
typing "$secret" 'another passphrase' -- "$NEMB" keygen -o mismatch.key || status=$?
[ "$status" -eq 1 ] && grep -q 'the two passphrases do not match' tty ||
  die "mismatch: $status $(cat tty)"
absent mismatch.key
# A passphrase that is too short is refused as soon as it is typed, not after the repetition.
status=0
typing 'short' -- "$NEMB" keygen -o short.key || status=$?
[ "$status" -eq 1 ] && grep -q 'the new passphrase is too short: it needs at least 8 characters' tty &&
  ! grep -q 'Repeat' tty || die "short passphrase: $status $(cat tty)"
absent short.key

# Interrupted at the prompt, keygen puts the terminal back and leaves no temporary file beside the
# key file it was going to write.
rm -f keys.fifo
mkfifo keys.fifo
script -qec "'$NEMB' keygen -o interrupted.key" /dev/null <keys.fifo >tty 2>&1 &
script_pid=$!
exec 4>keys.fifo
for _ in $(seq 200); do
  grep -q 'assphrase' tty 2>/dev/null && break
  sleep 0.05
done
tool_pid=$(ps -o pid= --ppid "$script_pid" | tr -d ' ')
[ -n "$tool_pid" ] || die "no process under script: $(cat tty)"
kill -TERM "$tool_pid"
exec 4>&-
status=0
wait "$script_pid" || status=$?
[ "$status" -ne 0 ] || die "the interrupted keygen succeeded"
absent interrupted.key
ls interrupted.key.* 2>/dev/null && die "the temporary file was left behind"
pass

# passwd: the old passphrase, then the new one twice; a wrong old one is refused before the new
# one is asked.
typing "$secret" 'changed passphrase 43' 'changed passphrase 43' -- "$NEMB" passwd typed.key ||
  die "passwd: $(cat tty)"
grep -q 'Passphrase for typed.key' tty && grep -q 'New passphrase for typed.key' tty &&
  grep -q 'passphrase changed: typed.key' tty || die "passwd: $(cat tty)"
grep -q 'changed passphrase 43' tty && die "the passphrase was echoed: $(cat tty)"
pass
printf 'changed passphrase 43\n' >changed.pass
"$NEMB" public --passphrase-file changed.pass typed.key >/dev/null || die "the changed passphrase"
pass
cp typed.key before.key
status=0
typing "$secret" -- "$NEMB" passwd typed.key || status=$?
[ "$status" -eq 1 ] && grep -q 'incorrect passphrase' tty && ! grep -q 'New passphrase' tty ||
  die "passwd with a wrong passphrase: $status $(cat tty)"
same_file typed.key before.key

# challenge answer shows what it signs before it asks for the passphrase.
"$NEMB" challenge new --purpose 'open the vault' --issued-at 1000 --lifetime 60 -o challenge
typing 'correct horse battery staple' -- "$NEMB" challenge answer -i bob.key -o answer challenge ||
  die "challenge answer: $(cat tty)"
grep -q 'answering the challenge: purpose "open the vault", issued at 1000, lifetime 60, valid until 1060' tty ||
  die "challenge answer: $(cat tty)"
[ "$(grep -n 'answering the challenge' tty | cut -d: -f1)" -lt "$(grep -n 'assphrase for' tty | cut -d: -f1)" ] ||
  die "the purpose was shown after the passphrase prompt: $(cat tty)"
pass

# Decryption asks once; text plaintext is shown, binary plaintext is refused.
"$NEMB" encrypt -r alice.pub -o text.nemb text
"$NEMB" encrypt -r alice.pub -o binary.nemb binary
typing 'correct horse battery staple' -- "$NEMB" decrypt -i alice.key text.nemb ||
  die "decrypt: $(cat tty)"
grep -q 'hello, terminal' tty || die "decrypt: $(cat tty)"
pass
status=0
typing 'correct horse battery staple' -- "$NEMB" decrypt -i alice.key binary.nemb || status=$?
[ "$status" -eq 1 ] && grep -q 'refusing to write binary plaintext to a terminal' tty ||
  die "binary plaintext: $status $(cat tty)"
pass
# Plaintext for a terminal is held back until the end, up to 1 MiB: nothing of a longer text, or
# of a container changed at its end, reaches the screen.
head -c 1048577 <(yes 'a line of text') >long
"$NEMB" encrypt -r alice.pub -o long.nemb long
status=0
typing 'correct horse battery staple' -- "$NEMB" decrypt -i alice.key long.nemb || status=$?
[ "$status" -eq 1 ] && grep -q 'refusing to show more than 1048576 bytes of plaintext on a terminal' tty &&
  ! grep -q 'a line of text' tty || die "long plaintext: $status $(cat tty)"
pass
head -c 1048576 long >fits
"$NEMB" encrypt -r alice.pub -o fits.nemb fits
size=$(wc -c <fits.nemb)
flip_byte fits.nemb $((size - 20))
status=0
typing 'correct horse battery staple' -- "$NEMB" decrypt -i alice.key fits.nemb || status=$?
[ "$status" -eq 1 ] && grep -q 'authentication failed' tty && ! grep -q 'a line of text' tty ||
  die "changed end: $status $(cat tty)"
pass
status=0
typing 'not the passphrase' -- "$NEMB" decrypt -i alice.key text.nemb || status=$?
[ "$status" -eq 1 ] && grep -q 'incorrect passphrase' tty || die "wrong: $status $(cat tty)"
pass

finish
