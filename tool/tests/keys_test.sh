#!/usr/bin/env bash
# Keys from the shell: keygen, public, identity new and public, inspect, passphrase sources,
# existing outputs, help texts and usage errors.
source "$(dirname "$0")/common.sh"

# keygen: a 95-byte key file readable by its owner only, the 1667-byte armor on stdout and its
# fingerprint on stderr.
expect_ok "$NEMB" keygen -o alice.key --passphrase-file pass
mv out alice.pub
size_is alice.key 95
size_is alice.pub 1667
[ "$(stat -c %a alice.key)" = 600 ] || die "the key file is readable by others"
head -n 1 alice.pub | grep -qx 'nemb-public-key:' || die "no armor header"
grep -qx "encryption fingerprint: $(recipient_fingerprint alice.pub)" err ||
  die "keygen: $(cat err)"
pass

# public gives the same armor back, with the passphrase from a file descriptor too, and the same
# fingerprint: on stderr, or on stdout when the armor goes to a file.
expect_ok "$NEMB" public --passphrase-fd 3 alice.key 3<pass
same_file out alice.pub
[ "$(cat err)" = "encryption fingerprint: $(recipient_fingerprint alice.pub)" ] ||
  die "public: $(cat err)"
pass
expect_ok "$NEMB" public -i alice.key --passphrase-file pass -o alice2.pub
same_file alice2.pub alice.pub
[ "$(cat out)" = "encryption fingerprint: $(recipient_fingerprint alice.pub)" ] ||
  die "public: $(cat out)"
pass

# keygen to standard output: the key file there, the armor on standard error.
expect_ok "$NEMB" keygen --passphrase-file pass
mv out stdout.key
size_is stdout.key 95
grep -q 'nemb-public-key:' err || die "no armor on standard error"
pass

# A wrong passphrase, and a passphrase that is too short, say so in one line. Eight characters are
# enough, counted as characters: "e" with a combining accent is one.
expect_fail 1 'incorrect passphrase, or the key file was modified' \
  "$NEMB" public --passphrase-file wrong alice.key
printf 'short\n' >short
expect_fail 1 'the new passphrase is too short: it needs at least 8 characters' \
  "$NEMB" keygen -o short.key --passphrase-file short
absent short.key
printf 'caf\xc3\xa9 au\n' >seven # 7 characters in 8 bytes
expect_fail 1 'too short' "$NEMB" keygen -o short.key --passphrase-file seven
absent short.key
printf 'cafe\xcc\x81 au\n' >seven_nfd # the same 7 characters, decomposed, in 9 bytes
expect_fail 1 'too short' "$NEMB" keygen -o short.key --passphrase-file seven_nfd
absent short.key
printf 'caf\xc3\xa9 au!\n' >eight
expect_ok "$NEMB" keygen -o eight.key --passphrase-file eight
printf 'bad \xff utf-8 passphrase\n' >not_utf8
expect_fail 1 'the new passphrase is not valid UTF-8' \
  "$NEMB" keygen -o short.key --passphrase-file not_utf8
absent short.key

# A modified key file gives the same message as a wrong passphrase.
cp alice.key modified.key
flip_byte modified.key 60
expect_fail 1 'incorrect passphrase, or the key file was modified' \
  "$NEMB" public --passphrase-file pass modified.key

# An existing output is never replaced without --force, and is left as it was.
cp alice.key before.key
expect_fail 1 'already exists; use --force' "$NEMB" keygen -o alice.key --passphrase-file pass
same_file alice.key before.key
expect_ok "$NEMB" keygen -o alice.key --passphrase-file pass --force
cmp -s alice.key before.key && die "--force did not replace the key file"
pass
[ "$(stat -c %a alice.key)" = 600 ] || die "the replaced key file is readable by others"
pass
mv before.key alice.key

# Passphrases never come from the command line, and without a terminal or a passphrase option
# the tool says how to give one.
expect_fail 2 'unknown option --passphrase' "$NEMB" keygen -o x.key --passphrase secret
expect_fail 1 'no terminal to ask for the passphrase' setsid -w "$NEMB" public alice.key
absent x.key

# identity new: an identity key file and its armored recipient key; public agrees.
expect_ok "$NEMB" identity new -o bob.key --passphrase-file pass
mv out bob.pub
size_is bob.key 95
grep -qx "encryption fingerprint: $(recipient_fingerprint bob.pub)" err ||
  die "identity new: $(cat err)"
expect_ok "$NEMB" inspect bob.key
grep -q 'holds an identity seed' out || die "not an identity key file: $(cat out)"
pass
expect_ok "$NEMB" public --passphrase-file pass bob.key
same_file out bob.pub

# identity public: the 1984-byte signature key; a recipient key file cannot sign.
expect_ok "$NEMB" identity public --passphrase-file pass -o bob.sigkey bob.key
size_is bob.sigkey 1984
expect_fail 1 'holds a recipient key' "$NEMB" identity public --passphrase-file pass -o x alice.key
absent x

# A raw 32-byte identity seed needs no passphrase, for both keys.
head -c 32 /dev/urandom >carol.seed
expect_ok "$NEMB" public carol.seed
size_is out 1667
expect_ok "$NEMB" identity public -o carol.sigkey carol.seed
size_is carol.sigkey 1984
head -c 31 /dev/urandom >short.seed
expect_fail 1 'neither a NEMB key file nor a 32-byte identity seed' "$NEMB" public short.seed

# inspect says what a file is without a passphrase, and nothing else.
expect_ok "$NEMB" inspect alice.key
grep -q 'key file, version 2, holds a recipient seed' out || die "inspect: $(cat out)"
grep -q '19456 KiB, 2 passes, 1 lane,' out || die "inspect: $(cat out)"
pass
expect_ok "$NEMB" inspect bob.key
grep -q 'holds an identity seed' out || die "inspect: $(cat out)"
pass
expect_ok "$NEMB" inspect alice.pub
grep -q 'recipient public key (armored)' out || die "inspect: $(cat out)"
pass
expect_ok "$NEMB" inspect <alice.pub
grep -q '^standard input: ' out || die "inspect: $(cat out)"
pass
expect_fail 1 'cannot open missing' "$NEMB" inspect missing

# Every command has --help with its usage and examples.
for command in keygen public passwd "identity new" "identity public" "identity verify" inspect encrypt \
  decrypt sign verify "challenge new" "challenge answer" "challenge accept" "checkpoint verify"; do
  # shellcheck disable=SC2086 # the command may be two words
  expect_ok "$NEMB" $command --help
  grep -q '^Usage: nemb' out || die "no usage in $command --help"
  grep -q '^Examples:' out || die "no examples in $command --help"
  pass
done
expect_ok "$NEMB" --help
expect_ok "$NEMB" --version
grep -qx 'nemb 0.9.1' out || die "version: $(cat out)"
pass

# Usage errors exit with 2 and point to --help.
expect_fail 2 'unknown command: frobnicate' "$NEMB" frobnicate
expect_fail 2 'option --output needs a value' "$NEMB" keygen -o
expect_fail 2 'unknown option -z' "$NEMB" public -z alice.key
expect_fail 2 'public needs one key file' "$NEMB" public
expect_fail 2 'unknown identity command: frob' "$NEMB" identity frob
status=0
"$NEMB" >out 2>err || status=$?
[ "$status" -eq 2 ] && grep -q '^Usage: nemb' err || die "no arguments: $status"
pass

finish
