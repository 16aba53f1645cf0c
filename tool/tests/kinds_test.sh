#!/usr/bin/env bash
# One identity, two fingerprints: every command names a fingerprint by its kind (the encryption
# fingerprint of a recipient key, the signing fingerprint of a signature key); decrypt --from
# takes the signing fingerprint itself, and says which kind a wrong one is; a command that needs a
# signature public key names the kind of file it got instead.
# shellcheck disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/common.sh"

"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub 2>/dev/null
alice=$(recipient_fingerprint alice.pub)

# identity new names both fingerprints of the identity it makes; identity public and inspect agree.
expect_ok "$NEMB" identity new -o bob.key --passphrase-file pass
mv out bob.pub
"$NEMB" identity public -o bob.sigkey --passphrase-file pass bob.key >/dev/null
bob_encryption=$(recipient_fingerprint bob.pub)
bob=$(device_id bob.sigkey)
[ "$bob_encryption" != "$bob" ] || die "one fingerprint for both keys"
[ "$(cat err)" = "encryption fingerprint: $bob_encryption
signing fingerprint: $bob" ] || die "identity new: $(cat err)"
pass
expect_ok "$NEMB" identity public --passphrase-file pass bob.key
[ "$(cat err)" = "signing fingerprint: $bob" ] || die "identity public: $(cat err)"
pass
expect_ok "$NEMB" public --passphrase-file pass bob.key
[ "$(cat err)" = "encryption fingerprint: $bob_encryption" ] || die "public: $(cat err)"
pass

# decrypt --from takes the signing fingerprint as the key does: grouped, compact, in capitals, as
# text or in a file, for every place the plaintext goes (a file, standard output, and standard
# output from a pipe, which is read twice).
printf 'from bob\n' >note
"$NEMB" encrypt -q -r alice.pub --sign-with bob.key --passphrase-file pass -o signed.nemb note
"$NEMB" encrypt -q -r alice.pub -o unsigned.nemb note
compact=$(printf '%s' "$bob" | tr -d ' ')
upper=$(printf '%s' "$bob" | tr 'a-f' 'A-F')
printf '  %s\n' "$bob" >bob.fingerprint
for from in "$bob" "$compact" "$upper" bob.fingerprint; do
  rm -f plain
  expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass --from "$from" -o plain \
    signed.nemb
  same_file plain note
  grep -qx "signed by $bob" err || die "--from $from: $(cat err)"
  pass
  expect_ok "$NEMB" decrypt -i alice.key --passphrase-file pass --from "$from" signed.nemb
  same_file out note
  expect_ok sh -c "cat signed.nemb | '$NEMB' decrypt -i alice.key --passphrase-file pass \
    --from '$from'"
  same_file out note
done

# Another signer, no signer, and the wrong kind of fingerprint are refused before any plaintext
# goes out, also where it would stream to standard output; a fingerprint that names the
# decrypting key is named as that key's encryption fingerprint.
head -c 32 /dev/urandom >mallory.seed
mallory=$("$NEMB" identity public mallory.seed 2>&1 >/dev/null | sed 's/^signing fingerprint: //')
signing_advice='; --from takes the sender.s signing fingerprint (nemb identity public prints it), not an encryption fingerprint$'
# from | container | the end of the message, after "refused: expected a container signed by FROM"
cases=(
  "$mallory|signed.nemb|, but it is signed by $bob$signing_advice"
  "$bob|unsigned.nemb|, but it is not signed$signing_advice"
  "$bob_encryption|signed.nemb|, but it is signed by $bob$signing_advice"
  "$alice|signed.nemb|, but it is signed by $bob; $alice is the encryption fingerprint of alice.key, the key decrypting it, and --from takes the sender.s signing fingerprint (nemb identity public prints it)$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r from container ending <<<"$c"
  for output in file stdout pipe; do
    case $output in
      file) run=("$NEMB" decrypt -i alice.key --passphrase-file pass --from "$from" -o x.out \
        "$container") ;;
      stdout) run=("$NEMB" decrypt -i alice.key --passphrase-file pass --from "$from" \
        "$container") ;;
      pipe) run=(sh -c "cat '$container' | '$NEMB' decrypt -i alice.key --passphrase-file pass \
        --from '$from'") ;;
    esac
    expect_fail 1 "^nemb: refused: expected a container signed by $from$ending" "${run[@]}"
    absent x.out
  done
done

# Where a signature public key is needed, another kind of file is named as nemb inspect names it;
# the size alone is said for anything else.
"$NEMB" sign -i bob.key --passphrase-file pass -o note.sig note
head -c 100 /dev/urandom >random.bin
# file | what the refusal says after "FILE is not a signature public key: it has"
cases=(
  "alice.pub|1667 bytes, not 1984, and nemb inspect finds: NEMB recipient public key (armored), for nemb encrypt -r"
  "alice.key|95 bytes, not 1984, and nemb inspect finds: NEMB key file, version 2, holds a recipient seed"
  "note.sig|3373 bytes, not 1984, and nemb inspect finds: 3373 bytes, the size of a signature"
  "random.bin|100 bytes, not 1984; nemb identity public writes signature public keys$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file said <<<"$c"
  expect_fail 1 "^nemb: $file is not a signature public key: it has $said" \
    "$NEMB" verify -k "$file" -s note.sig note
done
"$NEMB" challenge new -o challenge
expect_fail 1 '^nemb: alice.pub is not a signature public key: it has 1667 bytes' \
  "$NEMB" challenge accept -k alice.pub -s note.sig challenge
expect_ok "$NEMB" verify -k bob.sigkey -s note.sig note
grep -qx "signed by $bob" err || die "verify: $(cat err)"
pass

# --expect-fingerprint takes encryption fingerprints; a signing one never names a recipient.
expect_fail 1 "refused: no recipient has the fingerprint $bob given with --expect-fingerprint; it takes the recipients' encryption fingerprints" \
  "$NEMB" encrypt -r bob.pub --expect-fingerprint "$bob_encryption" --expect-fingerprint "$bob" \
  -o x.nemb note
absent x.nemb

finish
