#!/usr/bin/env bash
# Encryption from the shell: round trips to several recipients given in every accepted way, the
# wrong key, tampered and truncated containers, wrong passphrases and existing outputs, each
# failing in one line without leaving an output file (or a temporary one) behind, and plaintext
# streamed to standard output with its warning when the end shows a change.
source "$(dirname "$0")/common.sh"

"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub
"$NEMB" identity new -o bob.key --passphrase-file pass >bob.pub
head -c 32 /dev/urandom >carol.seed
"$NEMB" public carol.seed >carol.pub
"$NEMB" keygen -o mallory.key --passphrase-file pass >mallory.pub
head -c 200000 /dev/urandom >data.bin # four chunks of 64 KiB, the last one partial

# Two recipients, name and label; each recipient decrypts and sees the metadata.
expect_ok "$NEMB" encrypt -r alice.pub -r bob.pub -r carol.pub --name data.bin --label 'test run' \
  -o data.nemb data.bin
expect_ok "$NEMB" inspect data.nemb
grep -q 'encrypted container, format 1.0' out || die "inspect: $(cat out)"
grep -q 'recipients: 3' out || die "inspect: $(cat out)"
pass
for who in alice bob; do
  expect_ok "$NEMB" decrypt -i $who.key --passphrase-file pass -o $who.out data.nemb
  same_file $who.out data.bin
  grep -qx 'name: data.bin' err && grep -qx 'label: test run' err && grep -qx 'not signed' err ||
    die "metadata: $(cat err)"
  pass
done

# A raw identity seed decrypts without a passphrase; standard input to standard output.
expect_ok "$NEMB" encrypt -r carol.pub -o carol.nemb data.bin
"$NEMB" decrypt -i carol.seed <carol.nemb >carol.out
same_file carol.out data.bin
"$NEMB" encrypt -r alice.pub <data.bin | "$NEMB" decrypt -i alice.key --passphrase-fd 3 3<pass \
  >piped.out
same_file piped.out data.bin

# Recipients as armor text, as bare Base64, and from a recipients file with comments.
expect_ok "$NEMB" encrypt -r "$(cat alice.pub)" -r "$(tail -n +2 bob.pub | tr -d '\n')" \
  -o inline.nemb data.bin
expect_ok "$NEMB" decrypt -i bob.key --passphrase-file pass -o inline.out inline.nemb
same_file inline.out data.bin
{
  echo '# the team'
  cat alice.pub
  echo
  cat carol.pub
} >team.txt
expect_ok "$NEMB" encrypt -R team.txt -o team.nemb data.bin
expect_ok "$NEMB" inspect team.nemb
grep -q 'recipients: 2' out || die "inspect: $(cat out)"
pass
expect_ok "$NEMB" decrypt -i carol.seed -o team.out team.nemb
same_file team.out data.bin

# Empty input, no metadata.
: >empty
expect_ok "$NEMB" encrypt -r alice.pub -o empty.nemb empty
expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass -o empty.out empty.nemb
size_is empty.out 0
[ "$(cat err)" = 'not signed' ] || die "metadata printed for a container without any: $(cat err)"
pass

# 64 recipients are the limit.
for _ in $(seq 64); do cat alice.pub; done >many.txt
expect_ok "$NEMB" encrypt -R many.txt -o many.nemb empty
cat alice.pub >>many.txt
expect_fail 1 'too many recipients: 65' "$NEMB" encrypt -R many.txt -o x.nemb empty
absent x.nemb

# The wrong key, a wrong passphrase, a tampered or truncated container: one line, no output.
expect_fail 1 'the header was changed or this key is not a recipient (no matching recipient for this key)' \
  "$NEMB" decrypt -i mallory.key --passphrase-file pass -o x.out data.nemb
absent x.out
expect_fail 1 'incorrect passphrase' \
  "$NEMB" decrypt -i alice.key --passphrase-file wrong -o x.out data.nemb
absent x.out
size=$(wc -c <data.nemb)
cp data.nemb payload.nemb
flip_byte payload.nemb $((size - 1000)) # inside the last chunk
expect_fail 1 'authentication failed; the data was altered' \
  "$NEMB" decrypt -i carol.seed -o x.out payload.nemb
absent x.out
cp data.nemb header.nemb
flip_byte header.nemb 40 # inside the header: its MAC no longer matches
expect_fail 1 'no matching recipient' \
  "$NEMB" decrypt -i carol.seed -o x.out header.nemb
absent x.out
cp data.nemb magic.nemb
flip_byte magic.nemb 0
expect_fail 1 'magic.nemb is not a nemb container$' \
  "$NEMB" decrypt -i carol.seed -o x.out magic.nemb
absent x.out
head -c $((size - 100)) data.nemb >cut.nemb
expect_fail 1 'cut.nemb is cut short: it ends inside its payload, after 3 whole chunks' \
  "$NEMB" decrypt -i carol.seed -o x.out cut.nemb
absent x.out
expect_fail 1 'empty is not a nemb container' \
  "$NEMB" decrypt -i carol.seed -o x.out empty
absent x.out
ls ./*.out.* 2>/dev/null && die "a temporary file was left behind"
pass
# An existing file that --force would replace stays as it was when decryption fails.
echo keep >kept.out
expect_fail 1 'authentication failed' \
  "$NEMB" decrypt -i carol.seed -o kept.out --force payload.nemb
[ "$(cat kept.out)" = keep ] && ! ls kept.out.* 2>/dev/null || die "kept.out was touched"
pass
# To standard output plaintext streams: the three chunks before the changed final one are out
# before the change shows, and the message says they must be discarded. A failure found in the
# header writes nothing and has nothing to take back.
status=0
"$NEMB" decrypt -i carol.seed payload.nemb >out 2>err || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <err)" -eq 1 ] &&
  grep -q 'cannot decrypt payload.nemb: a chunk or the metadata was changed after the container was made (authentication failed; the data was altered); the 196608 bytes already written to standard output are incomplete or unauthenticated and must be discarded' err ||
  die "streamed failure: $status $(cat err)"
pass
size_is out 196608
cmp -s out <(head -c 196608 data.bin) || die "the chunks written are not the plaintext's"
pass
expect_fail 1 'no matching recipient for this key)$' \
  "$NEMB" decrypt -i mallory.key --passphrase-file pass data.nemb

# Existing outputs are refused before any work; --force replaces them.
echo keep >exists
expect_fail 1 'exists already\|already exists' "$NEMB" encrypt -r alice.pub -o exists data.bin
[ "$(cat exists)" = keep ] || die "the existing file was changed"
pass
expect_fail 1 'already exists' "$NEMB" decrypt -i carol.seed -o exists data.nemb
[ "$(cat exists)" = keep ] || die "the existing file was changed"
pass
expect_ok "$NEMB" decrypt -i carol.seed -o exists --force data.nemb
same_file exists data.bin
ls exists.* 2>/dev/null && die "a temporary file was left behind"
pass

# A device is written to, not replaced, and a symbolic link keeps pointing where it did.
expect_ok "$NEMB" decrypt -i carol.seed -o /dev/null data.nemb
[ -c /dev/null ] || die "/dev/null is no longer a device"
pass
ln -s exists link
expect_ok "$NEMB" encrypt -r carol.pub -o link --force empty
[ -L link ] || die "the link was replaced"
pass
expect_ok "$NEMB" decrypt -i carol.seed -o empty2.out exists
size_is empty2.out 0

# Bad recipients and metadata.
expect_fail 2 'at least one recipient' "$NEMB" encrypt -o x.nemb data.bin
expect_fail 1 'cannot open missing.pub' "$NEMB" encrypt -r missing.pub -o x.nemb data.bin
expect_fail 1 'alice.key is a secret key file' "$NEMB" encrypt -r alice.key -o x.nemb data.bin
expect_fail 1 'data.nemb does not hold armored public keys' \
  "$NEMB" encrypt -R data.nemb -o x.nemb data.bin
expect_fail 1 'alice.pub is a public key' "$NEMB" decrypt -i alice.pub -o x.out data.nemb
head -n 10 alice.pub >half.pub
expect_fail 1 'recipient half.pub is not an armored public key (invalid argument)' \
  "$NEMB" encrypt -r half.pub -o x.nemb data.bin
# A key whose X25519 part is all zero is refused, and the tool names it.
{
  echo 'nemb-public-key:'
  { tail -n +2 alice.pub | base64 -d | head -c 1184; head -c 32 /dev/zero; } | base64 -w 64
} >zero.pub
expect_fail 1 'recipient zero.pub is not a usable X-Wing public key' \
  "$NEMB" encrypt -r alice.pub -r zero.pub -o x.nemb data.bin
expect_fail 2 '--name must be a portable file name' \
  "$NEMB" encrypt -r alice.pub --name 'a/b' -o x.nemb data.bin
expect_fail 2 '--label must be 1 to 255 printable ASCII characters' \
  "$NEMB" encrypt -r alice.pub --name ok.txt --label $'tab\there' -o x.nemb data.bin
absent x.nemb
expect_fail 2 'option --identity is required' "$NEMB" decrypt data.nemb
expect_fail 1 'cannot open missing.nemb' "$NEMB" decrypt -i carol.seed missing.nemb

finish
