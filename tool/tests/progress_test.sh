#!/usr/bin/env bash
# The progress line of encrypting, decrypting, signing and verifying: shown on a terminal for more
# than 64 MiB (bytes done, rate, time left), redrawn in place and cleared before the command's own
# messages; hidden by --quiet, absent for small inputs and whenever standard error is not a
# terminal. Run through a pseudo-terminal made by script(1).
# shellcheck source=tool/tests/script.bash disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/script.bash"
command -v script >/dev/null || die "script(1) is missing (Debian package bsdutils)"
command -v perl >/dev/null || die "perl is missing"

# on_terminal COMMAND: runs a shell command line with a pseudo-terminal as standard input, output
# and error; what the terminal showed lands in ./screen.
on_terminal() {
  script -qec "$1" /dev/null </dev/null >screen 2>&1 || die "on a terminal: $1 -- $(cat screen)"
}

clear=$'\r\e[K'
head -c 32 /dev/urandom >key.seed
"$NEMB" public key.seed >key.pub
head -c 83886080 /dev/zero >large
head -c 1048576 /dev/zero >small
"$NEMB" encrypt -r key.pub -o large.nemb large

# shown VERB TOTAL: the terminal showed a progress line of VERB with the total and a percentage
# (the rate and the time left follow once there is a rate to tell), and cleared it before the next
# line.
shown() {
  grep -aqE "$1: [0-9.]+ (bytes|KiB|MiB) of $2 \([0-9]+%\)" screen || die "no progress line: $(cat -v screen)"
  grep -aqF "$clear" screen || die "the line was never cleared: $(cat -v screen)"
  # The last line drawn is cleared before anything else is written.
  VERB=$1 perl -0777 -ne 'my $rest = substr($_, rindex($_, "$ENV{VERB}: "));
    exit($rest =~ /^[^\r\n]*\r\e\[K/ ? 0 : 1)' screen ||
    die "the line was not cleared before the next output: $(cat -v screen)"
  pass
}

on_terminal "'$NEMB' encrypt -r key.pub -o large.out large"
shown encrypting '80.0 MiB'
grep -aq 'recipient key.pub:' screen || die "the fingerprint line is missing: $(cat -v screen)"
pass
on_terminal "'$NEMB' decrypt -i key.seed -o decrypted.out large.nemb"
shown decrypting '80.[0-9] MiB'
same_file decrypted.out large
# Signing reads the input twice: the total counts both readings.
"$NEMB" identity new -o id.key --passphrase-file pass >/dev/null 2>&1
on_terminal "'$NEMB' encrypt -r key.pub --sign-with id.key --passphrase-file pass -o signed.out large"
shown encrypting '160.0 MiB'

# Signing and verifying: signing counts both readings of the input; verifying reads it once, from a
# file with its total, from a pipe without one. The verdict lines follow the cleared line.
"$NEMB" identity public id.key --passphrase-file pass >id.sigkey 2>/dev/null
on_terminal "'$NEMB' sign -i id.key --passphrase-file pass -o large.sig large"
shown signing '160.0 MiB'
on_terminal "'$NEMB' verify -k id.sigkey -s large.sig large"
shown verifying '80.0 MiB'
grep -aq 'signature verified' screen || die "no verdict after the progress line: $(cat -v screen)"
pass
on_terminal "cat large | '$NEMB' verify -k id.sigkey -s large.sig"
grep -aqE 'verifying: (6[4-9]|7[0-9]|80)\.[0-9] MiB' screen ||
  die "no progress line for a pipe: $(cat -v screen)"
grep -aq ' of ' screen && die "a total for a pipe: $(cat -v screen)"
pass
# A pipe is spooled before it is signed: then its size is known.
on_terminal "cat large | '$NEMB' sign -i id.key --passphrase-file pass -o piped.sig"
shown signing '160.0 MiB'
same_file piped.sig large.sig

# From a pipe the total is unknown: the line shows what was done (and the rate), once 64 MiB
# have passed.
on_terminal "cat large | '$NEMB' encrypt -r key.pub -o piped.out"
grep -aqE 'encrypting: (6[4-9]|7[0-9]|80)\.[0-9] MiB' screen ||
  die "no progress line for a pipe: $(cat -v screen)"
grep -aq ' of ' screen && die "a total for a pipe: $(cat -v screen)"
pass

# Nothing with --quiet, for 1 MiB, or with standard error elsewhere than on the terminal.
for command in "encrypt -r key.pub -q -o quiet.out large" \
  "decrypt -i key.seed --quiet -o quiet2.out large.nemb" "encrypt -r key.pub -o small.out small" \
  "sign -i id.key --passphrase-file pass -q -o quiet.sig large" \
  "verify -k id.sigkey -s large.sig --quiet large" "sign -i id.key --passphrase-file pass small"; do
  on_terminal "'$NEMB' $command"
  grep -aqE 'crypting|signing|verifying' screen && die "a progress line from $command: $(cat -v screen)"
  pass
done
on_terminal "'$NEMB' encrypt -r key.pub -o redirected.out large 2>err.txt"
grep -aq 'crypting' err.txt screen && die "a progress line off the terminal: $(cat -v err.txt screen)"
grep -aq 'recipient key.pub:' err.txt || die "the fingerprint did not go to err.txt: $(cat err.txt)"
pass

finish
