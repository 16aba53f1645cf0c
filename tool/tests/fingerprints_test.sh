#!/usr/bin/env bash
# Recipient fingerprints from the shell: every command that shows a recipient key names it by the
# same fingerprint, encrypt prints each recipient's, --expect-fingerprint refuses a key that
# changed (one character of its armor is enough, and the damaged key still reads as a key), and
# keys pasted with white space around them are taken as keys, never echoed whole.
source "$(dirname "$0")/common.sh"

"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub 2>/dev/null
"$NEMB" keygen -o bob.key --passphrase-file pass >bob.pub 2>/dev/null
alice=$(recipient_fingerprint alice.pub)
bob=$(recipient_fingerprint bob.pub)
printf 'for alice and bob\n' >note

# encrypt names each recipient on standard error once the container is written; --quiet does not.
expect_ok "$NEMB" encrypt -r alice.pub -r bob.pub -o note.nemb note
[ "$(cat err)" = "recipient alice.pub: $alice
recipient bob.pub: $bob" ] || die "encrypt: $(cat err)"
pass
expect_ok "$NEMB" encrypt -q -r alice.pub -r bob.pub -o quiet.nemb note
[ ! -s err ] || die "--quiet printed: $(cat err)"
pass

# A damaged key: one character of a line of Base64 changed. It still reads as a key (the armor
# has no checksum) and, unless the change breaks the key's own checks, encrypts without a word;
# but its fingerprint differs, and --expect-fingerprint refuses it without writing anything.
damaged=""
for letter in A B C D; do
  sed "5s/^./$letter/" alice.pub >mod.pub
  cmp -s mod.pub alice.pub && continue
  if "$NEMB" inspect mod.pub >out 2>err; then
    damaged=mod.pub
    break
  fi
done
[ -n "$damaged" ] || die "no usable damaged key could be made"
changed=$(recipient_fingerprint mod.pub)
[ "$changed" != "$alice" ] && grep -qx "  encryption fingerprint: $changed" out ||
  die "inspect: $(cat out)"
pass
expect_ok "$NEMB" encrypt -r mod.pub -o unpinned.nemb note
grep -qx "recipient mod.pub: $changed" err || die "the changed key was not named: $(cat err)"
pass
expect_fail 1 "refused: recipient mod.pub has the fingerprint $changed, which no --expect-fingerprint names; the key changed" \
  "$NEMB" encrypt -r mod.pub --expect-fingerprint "$alice" -o pinned.nemb note
absent pinned.nemb

# The fingerprint is accepted grouped or not, in either case; every recipient must be named, and
# every fingerprint given must belong to a recipient.
compact=$(printf '%s' "$alice" | tr -d ' ')
upper=$(printf '%s' "$bob" | tr 'a-f' 'A-F')
expect_ok "$NEMB" encrypt -r alice.pub -r bob.pub --expect-fingerprint "$compact" \
  --expect-fingerprint "$upper" -o pinned.nemb note
expect_ok "$NEMB" decrypt -i bob.key --passphrase-file pass pinned.nemb
[ "$(cat out)" = "for alice and bob" ] || die "decrypt: $(cat out)"
pass
expect_fail 1 "refused: recipient bob.pub has the fingerprint $bob, which no" \
  "$NEMB" encrypt -r alice.pub -r bob.pub --expect-fingerprint "$alice" -o x.nemb note
expect_fail 1 "refused: no recipient has the fingerprint $bob given with --expect-fingerprint" \
  "$NEMB" encrypt -r alice.pub --expect-fingerprint "$alice" --expect-fingerprint "$bob" \
  -o x.nemb note
expect_fail 2 '^nemb: --expect-fingerprint must be 64 hex digits (spaces do not matter): 1234$' \
  "$NEMB" encrypt -r alice.pub --expect-fingerprint 1234 -o x.nemb note
absent x.nemb

# Keys pasted on the command line: white space around the armor (spaces, tabs, a no-break space
# U+00A0, carriage returns) and around each of its lines is not part of the key.
indented=$(sed 's/^/    /; s/$/\r/' alice.pub)
nbsp=$'\xc2\xa0'
for form in "  $(cat alice.pub)  " $'\t'"$(cat alice.pub)"$'\n\n' "$indented" \
  "$nbsp$(tail -n +2 alice.pub | tr -d '\n')$nbsp"; do
  expect_ok "$NEMB" encrypt -r "$form" -o pasted.nemb note
  [ "$(cat err)" = "recipient given on the command line: $alice" ] || die "pasted key: $(cat err)"
  pass
  expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass pasted.nemb
  rm pasted.nemb
done
# A pasted key that does not decode is named in one short line, not echoed.
broken="  $(sed '3s/^./!/' alice.pub)"
expect_fail 1 '^nemb: the key given on the command line (nemb-public-key:\.\.\.) does not decode (malformed or corrupt input)$' \
  "$NEMB" encrypt -r "$broken" -o x.nemb note
expect_fail 1 'recipient on the command line (key 2) is not a usable' \
  "$NEMB" encrypt -r alice.pub -r "$(cat bob.pub)" -r "$({
    echo 'nemb-public-key:'
    { tail -n +2 alice.pub | base64 -d | head -c 1184; head -c 32 /dev/zero; } | base64 -w 64
  })" -o x.nemb note
absent x.nemb
# A file name is still a file name, and a missing one is named in one line too.
expect_fail 1 '^nemb: cannot open missing\.pub: No such file or directory$' \
  "$NEMB" encrypt -r missing.pub -o x.nemb note

# A recipients file may be indented, with white space around its lines.
{
  echo '# the team, pasted from a mail'
  sed 's/^/  /' alice.pub
  printf '\t%s\n' "$(head -n 1 bob.pub)"
  tail -n +2 bob.pub | sed 's/$/  /'
} >team.txt
expect_ok "$NEMB" encrypt -R team.txt --expect-fingerprint "$alice" --expect-fingerprint "$bob" \
  -o team.nemb note
[ "$(cat err)" = "recipient team.txt (key 1): $alice
recipient team.txt (key 2): $bob" ] || die "recipients file: $(cat err)"
pass

finish
