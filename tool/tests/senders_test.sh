#!/usr/bin/env bash
# Senders from the shell: containers signed with --sign-with (from a file, standard input and a
# pipe, which is spooled), the sender named on decryption, --from with the right sender, another
# sender and no signature (to a file, to standard output and from a pipe), and fingerprints as
# the definitions give them, computed here with sha256sum.
source "$(dirname "$0")/common.sh"

"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub
"$NEMB" identity new -o bob.key --passphrase-file pass >/dev/null
head -c 32 /dev/urandom >mallory.seed
head -c 200000 /dev/urandom >data.bin # four chunks, so that a change can come after output

# identity public writes the key and names it: standard output with -o, else standard error.
expect_ok "$NEMB" identity public -o bob.sigkey --passphrase-file pass bob.key
bob=$(device_id bob.sigkey)
[ "$(cat out)" = "signing fingerprint: $bob" ] || die "identity public: $(cat out)"
pass
expect_ok "$NEMB" identity public mallory.seed
mv out mallory.sigkey
mallory=$(device_id mallory.sigkey)
[ "$(cat err)" = "signing fingerprint: $mallory" ] || die "identity public to stdout: $(cat err)"
pass
expect_ok "$NEMB" inspect bob.sigkey
grep -qx "  signing fingerprint: $bob" out || die "inspect of a signature key: $(cat out)"
expect_ok "$NEMB" inspect alice.pub
grep -qx "  encryption fingerprint: $(recipient_fingerprint alice.pub)" out ||
  die "inspect: $(cat out)"
pass

# A signed container: inspect sees the flag, decryption names the signer.
expect_ok "$NEMB" encrypt -r alice.pub --sign-with bob.key --passphrase-file pass -o signed.nemb \
  data.bin
expect_ok "$NEMB" inspect signed.nemb
grep -qx '  signed: yes (the signer is encrypted; nemb decrypt names it to a recipient)' out ||
  die "inspect: $(cat out)"
pass
expect_ok "$NEMB" encrypt -r alice.pub -o unsigned.nemb data.bin
expect_ok "$NEMB" inspect unsigned.nemb
grep -qx '  signed: no' out || die "inspect: $(cat out)"
pass
expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass -o any.out signed.nemb
same_file any.out data.bin
[ "$(cat err)" = "signed by $bob" ] || die "decrypt: $(cat err)"
pass
expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass -o none.out unsigned.nemb
[ "$(cat err)" = "not signed" ] || die "decrypt: $(cat err)"
pass

# --from: the right sender passes, to a file and to standard output.
expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass --from bob.sigkey -o from.out \
  signed.nemb
same_file from.out data.bin
expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass --from bob.sigkey signed.nemb
same_file out data.bin

# Another sender, or none, is refused with both names and no output at all: to a file, to
# standard output from a file and from a pipe.
for to in file stdout; do
  for container in signed unsigned; do
    if [ $container = signed ]; then actual="signed by $bob"; else actual="not signed"; fi
    if [ $to = file ]; then output=(-o refused.out); else output=(); fi
    expect_fail 1 "refused: expected a container signed by $mallory, but it is $actual\$" \
      "$NEMB" decrypt -i alice.key --passphrase-file pass --from mallory.sigkey "${output[@]}" \
      $container.nemb
    absent refused.out
  done
done
ls ./refused.out.* 2>/dev/null && die "a temporary file was left behind"
pass
expect_fail 1 "refused: expected a container signed by $mallory, but it is not signed\$" \
  sh -c "cat unsigned.nemb | '$NEMB' decrypt -i alice.key --passphrase-file pass \
    --from mallory.sigkey"
# From a pipe the other signer cannot be named: that would take a second reading.
expect_fail 1 "not signed by the expected sender $mallory, or it was altered" \
  sh -c "cat signed.nemb | '$NEMB' decrypt -i alice.key --passphrase-file pass \
    --from mallory.sigkey"
# A piped container to a file names the signer: the library reports it, the tool compares.
expect_fail 1 "but it is signed by $bob\$" \
  sh -c "cat signed.nemb | '$NEMB' decrypt -i alice.key --passphrase-file pass \
    --from mallory.sigkey -o refused.out"
absent refused.out

# A changed chunk is a changed chunk, with or without --from, and not a sender mismatch.
size=$(wc -c <signed.nemb)
cp signed.nemb changed.nemb
flip_byte changed.nemb $((size - 70000)) # a chunk before the final one
for to in file stdout; do
  if [ $to = file ]; then output=(-o changed.out); else output=(); fi
  expect_fail 1 'cannot decrypt changed.nemb: a chunk or the metadata was changed after the container was made (authentication failed; the data was altered)$' \
    "$NEMB" decrypt -i alice.key --passphrase-file pass --from mallory.sigkey "${output[@]}" \
    changed.nemb
  absent changed.out
done

# --from needs a signature public key.
expect_fail 1 'alice.pub is a recipient public key; --from needs' \
  "$NEMB" decrypt -i alice.key --passphrase-file pass --from alice.pub signed.nemb
head -c 1984 /dev/zero | tr '\0' '\377' >bad.sigkey
expect_fail 1 'bad.sigkey is not a signature public key' \
  "$NEMB" decrypt -i alice.key --passphrase-file pass --from bad.sigkey signed.nemb
expect_fail 1 'bob.key is a secret key file; --from needs' \
  "$NEMB" decrypt -i alice.key --passphrase-file pass --from bob.key signed.nemb
head -c 1983 bob.sigkey >short.sigkey
expect_fail 1 "the sender's key short.sigkey has 1983 bytes, not 1984" \
  "$NEMB" decrypt -i alice.key --passphrase-file pass --from short.sigkey signed.nemb

# Signing reads the input twice: standard input from a file is read twice in place, a pipe is
# copied to a private file in $TMPDIR first, which has no name and leaves nothing behind.
mkdir spool
expect_ok "$NEMB" encrypt -r alice.pub --sign-with mallory.seed -o redirected.nemb <data.bin
TMPDIR=$PWD/spool expect_ok sh -c "cat data.bin | '$NEMB' encrypt -r alice.pub \
  --sign-with mallory.seed -o piped.nemb"
[ -z "$(ls -A spool)" ] || die "the spool left files: $(ls -A spool)"
pass
for container in redirected piped; do
  expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass --from mallory.sigkey \
    -o $container.out $container.nemb
  same_file $container.out data.bin
done
# An empty pipe is a signed empty object.
TMPDIR=$PWD/spool expect_ok sh -c ": | '$NEMB' encrypt -r alice.pub --sign-with mallory.seed \
  -o empty.nemb"
expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass --from mallory.sigkey empty.nemb
[ ! -s out ] || die "the empty object has plaintext"
pass
TMPDIR=$PWD/missing expect_fail 1 'cannot create a temporary file in' sh -c "cat data.bin | \
  '$NEMB' encrypt -r alice.pub --sign-with mallory.seed -o nowhere.nemb"
absent nowhere.nemb

# Only an identity signs.
expect_fail 1 'alice.key holds a recipient key, which cannot sign' \
  "$NEMB" encrypt -r alice.pub --sign-with alice.key --passphrase-file pass -o x.nemb data.bin
expect_fail 1 'incorrect passphrase' \
  "$NEMB" encrypt -r alice.pub --sign-with bob.key --passphrase-file wrong -o x.nemb data.bin
absent x.nemb

# nemb verify and nemb identity verify name keys the same way.
"$NEMB" sign -i bob.key --passphrase-file pass -o data.sig data.bin
expect_ok "$NEMB" verify -k bob.sigkey -s data.sig data.bin
grep -qx "signed by $bob" err || die "verify: $(cat err)"
pass
if [ -n "${NEMB_IDENTITY_SAMPLES:-}" ]; then
  I=$NEMB_IDENTITY_SAMPLES
  expect_ok "$NEMB" identity verify --log "$I/log" --recovery-key "$I/recovery_key" \
    --device "$I/new_laptop_key"
  grep -qx "device key: $(device_id "$I/new_laptop_key")" out &&
    grep -qx "recovery key: $(device_id "$I/recovery_key")" out || die "identity verify: $(cat out)"
  pass
fi

finish
