#!/usr/bin/env bash
# nemb inspect on every kind of file the tool writes or reads, as one table: what it says, and its
# exit status (1 for a damaged file and for anything nemb does not read).
source "$(dirname "$0")/common.sh"
: "${NEMB_IDENTITY_SAMPLES:?folder of the identity samples}"
: "${NEMB_LOG_SAMPLES:?folder of the log samples}"
I=$NEMB_IDENTITY_SAMPLES
L=$NEMB_LOG_SAMPLES

"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub 2>/dev/null
"$NEMB" identity new -o bob.key --passphrase-file pass >/dev/null 2>&1
"$NEMB" identity public -o bob.sigkey --passphrase-file pass bob.key >/dev/null
head -c 200000 /dev/urandom >data.bin
"$NEMB" encrypt -q -r alice.pub -r alice.pub -o data.nemb data.bin
"$NEMB" encrypt -q -r alice.pub --sign-with bob.key --passphrase-file pass -o signed.nemb data.bin
"$NEMB" sign -i bob.key --passphrase-file pass -o data.sig data.bin
"$NEMB" challenge new --purpose 'log in' --issued-at 1000 --lifetime 60 -o challenge
"$NEMB" challenge answer -i bob.key --passphrase-file pass -o answer challenge 2>/dev/null

# Damaged and foreign files.
head -c 90 alice.key >cut.key
cp alice.key v3.key
printf '\003' | dd of=v3.key bs=1 seek=8 conv=notrunc status=none
head -c 150000 data.nemb >cut.nemb
head -c 1000 data.nemb >header-cut.nemb
{ cat data.nemb; printf 'x'; } >extended.nemb
cp data.nemb magic.nemb
flip_byte magic.nemb 0
sed '3s/^./!/' alice.pub >broken.pub
{
  echo 'nemb-public-key:'
  { tail -n +2 alice.pub | base64 -d | head -c 1184; head -c 32 /dev/zero; } | base64 -w 64
} >zero.pub
head -c 1000 /dev/urandom >random.bin
: >empty
head -c 32 /dev/urandom >seed

fingerprint=$(recipient_fingerprint alice.pub)
signer=$(device_id bob.sigkey)

# file | exit status | a line inspect must print (a grep pattern)
cases=(
  "alice.key|0|: NEMB key file, version 2, holds a recipient seed (encryption)$"
  "alice.key|0|^  sealed with Argon2id: 19456 KiB, 2 passes, 1 lane, and ChaCha20-Poly1305$"
  "bob.key|0|: NEMB key file, version 2, holds an identity seed (signing and encryption)$"
  "cut.key|1|: NEMB key file, damaged: 90 bytes that do not have the layout of a key file (malformed or corrupt input)$"
  "v3.key|1|: NEMB key file of a version this library cannot read (not a NEMB key file)$"
  "data.nemb|0|: NEMB encrypted container, format 1.0$"
  "data.nemb|0|^  recipients: 2$"
  "data.nemb|0|^  signed: no$"
  "data.nemb|0|^  payload: [0-9]* bytes in 4 chunks, 200000 bytes of plaintext$"
  "signed.nemb|0|^  signed: yes (the signer is encrypted; nemb decrypt names it to a recipient)$"
  "cut.nemb|1|: NEMB encrypted container, format 1.0, cut short inside its payload$"
  "header-cut.nemb|1|: NEMB encrypted container, format 1.0, cut short inside its header$"
  "extended.nemb|1|, damaged: its chunks break the format, or bytes follow its last chunk$"
  "magic.nemb|1|: unknown: not a file nemb reads"
  "alice.pub|0|: NEMB recipient public key (armored), for nemb encrypt -r$"
  "alice.pub|0|^  encryption fingerprint: $fingerprint$"
  "broken.pub|1|: NEMB recipient public key (armored), damaged: it does not decode (malformed or corrupt input)$"
  "zero.pub|1|: NEMB recipient public key (armored), damaged: not a usable X-Wing key (invalid argument)$"
  "bob.sigkey|0|: NEMB signature public key (Ed25519 with ML-DSA-65)"
  "bob.sigkey|0|^  signing fingerprint: $signer$"
  "data.sig|0|: 3373 bytes, the size of a signature (Ed25519 with ML-DSA-65) or an answer to a challenge$"
  "answer|0|: 3373 bytes, the size of a signature"
  "challenge|0|: NEMB challenge, for nemb challenge answer$"
  "challenge|0|^  purpose: \"log in\"$"
  "challenge|0|^  issued at 1000, lifetime 60$"
  "$I/recovery_binding|0|: 5389 bytes, the size of an identity's recovery binding$"
  "$I/epoch_binding|0|: 3509 bytes, the size of an epoch binding$"
  "$I/chain|0|: NEMB epoch chain of 3 epochs$"
  "$I/log|0|: NEMB identity log in its canonical form$"
  "$I/replay_swapped|0|: NEMB identity log in its canonical form$"
  "$L/checkpoint|0|: transparency log checkpoint in its canonical form$"
  "random.bin|1|: unknown: not a file nemb reads"
  "empty|1|: unknown: not a file nemb reads"
  "seed|1|^  32 bytes: a raw identity seed (a secret), an identity id or a hash would have this size$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file status pattern <<<"$c"
  expect_status "$status" "$NEMB" inspect "$file"
  grep -q -- "$pattern" out || die "inspect $file: expected '$pattern', got: $(cat out)"
  [ ! -s err ] || die "inspect $file wrote to standard error: $(cat err)"
  pass
done

# Standard input, from a file and from a pipe (which is copied aside first), reads the same.
expect_ok "$NEMB" inspect <data.nemb
grep -q '^standard input: NEMB encrypted container' out || die "inspect: $(cat out)"
pass
expect_ok sh -c "cat data.nemb | '$NEMB' inspect"
grep -qx '  payload: [0-9]* bytes in 4 chunks, 200000 bytes of plaintext' out || die "$(cat out)"
pass

finish
