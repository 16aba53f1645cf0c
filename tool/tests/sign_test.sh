#!/usr/bin/env bash
# Signatures and challenges from the shell: sign and verify under contexts, tampered messages and
# signatures, the wrong key, reserved contexts, and a challenge answered and accepted once within
# its window.
source "$(dirname "$0")/common.sh"

"$NEMB" identity new -o alice.key --passphrase-file pass >/dev/null
"$NEMB" identity public -o alice.sigkey --passphrase-file pass alice.key
head -c 32 /dev/urandom >bob.seed
"$NEMB" identity public -o bob.sigkey bob.seed
"$NEMB" keygen -o recipient.key --passphrase-file pass >/dev/null
printf 'release 1.2.0\n' >message

# Sign and verify; signing is deterministic.
expect_ok "$NEMB" sign -i alice.key --passphrase-file pass --context 'release' -o message.sig \
  message
size_is message.sig 3373
expect_ok "$NEMB" verify -k alice.sigkey -s message.sig --context 'release' message
grep -qx 'signature verified' err || die "verify: $(cat err)"
pass
"$NEMB" sign -i alice.key --passphrase-fd 3 --context 'release' <message >again.sig 3<pass
same_file again.sig message.sig
expect_ok "$NEMB" verify -k alice.sigkey -s message.sig --context 'release' <message

# A raw identity seed signs without a passphrase; an empty context is a context too.
expect_ok "$NEMB" sign -i bob.seed -o bob.sig message
expect_ok "$NEMB" verify -k bob.sigkey -s bob.sig message
expect_fail 1 'bad signature' "$NEMB" verify -k bob.sigkey -s bob.sig --context 'release' message

# Anything changed fails: context, message, signature, key.
expect_fail 1 'bad signature: it does not verify with this key and context for this input (authentication failed; the data was altered)$' \
  "$NEMB" verify -k alice.sigkey -s message.sig --context 'Release' message
printf 'release 1.2.1\n' >other
expect_fail 1 'bad signature' "$NEMB" verify -k alice.sigkey -s message.sig --context release other
cp message.sig changed.sig
flip_byte changed.sig 100 # the Ed25519 half
expect_fail 1 'bad signature' "$NEMB" verify -k alice.sigkey -s changed.sig --context release \
  message
cp message.sig changed.sig
flip_byte changed.sig 2000 # the ML-DSA-65 half
expect_fail 1 'bad signature' "$NEMB" verify -k alice.sigkey -s changed.sig --context release \
  message
expect_fail 1 'bad signature' "$NEMB" verify -k bob.sigkey -s message.sig --context release message
head -c 3372 message.sig >short.sig
expect_fail 1 'has 3372 bytes, not 3373' \
  "$NEMB" verify -k alice.sigkey -s short.sig --context release message
expect_fail 1 'has 95 bytes, not 1984' \
  "$NEMB" verify -k alice.key -s message.sig --context release message

# Reserved contexts, recipient key files and wrong passphrases are refused before signing.
expect_fail 2 'reserved' "$NEMB" sign -i bob.seed --context 'NEMB/0.5 challenge' -o x.sig message
expect_fail 1 'holds a recipient key' "$NEMB" sign -i recipient.key -o x.sig message
expect_fail 1 'incorrect passphrase' "$NEMB" sign -i alice.key --passphrase-file wrong -o x.sig \
  message
absent x.sig

# A challenge: made, answered, accepted once within its window.
expect_ok "$NEMB" challenge new --purpose login --issued-at 1000 --lifetime 60 -o challenge
size_is challenge 61
expect_ok "$NEMB" challenge answer -i alice.key --passphrase-file pass -o answer challenge
size_is answer 3373
[ "$(cat err)" = 'answering the challenge: purpose "login", issued at 1000, lifetime 60, valid until 1060' ] ||
  die "answer: $(cat err)"
pass
expect_ok "$NEMB" challenge accept -k alice.sigkey -s answer --now 1060 challenge
grep -q 'answer accepted: purpose "login", issued at 1000, lifetime 60, valid until 1060' err ||
  die "$(cat err)"
grep -q 'replays are detected only within one run' err || die "no note on replays: $(cat err)"
pass
expect_fail 1 'answer refused: the challenge was issued at 1000, lifetime 60, valid until 1060, and now is 1061 (the challenge expired before it was answered)' \
  "$NEMB" challenge accept -k alice.sigkey -s answer --now 1061 challenge
expect_fail 1 "answer refused: it is not this key's signature of this challenge (authentication failed" \
  "$NEMB" challenge accept -k bob.sigkey -s answer --now 1000 challenge
# The answer is bound to every byte of the challenge.
cp challenge later
flip_byte later 55 # the lifetime's last byte
expect_fail 1 "answer refused: it is not this key's signature of this challenge" \
  "$NEMB" challenge accept -k alice.sigkey -s answer --now 1000 later
head -c 60 challenge >cut
expect_fail 1 'cut is not a challenge (malformed or corrupt input)' \
  "$NEMB" challenge accept -k alice.sigkey -s answer --now 1000 cut
expect_fail 1 'cut is not a challenge (malformed or corrupt input)' \
  "$NEMB" challenge answer -i bob.seed -o x cut
absent x
# A message signature over the challenge bytes is no answer.
"$NEMB" sign -i alice.key --passphrase-file pass -o forged challenge
expect_fail 1 'authentication failed' \
  "$NEMB" challenge accept -k alice.sigkey -s forged --now 1000 challenge
# By default the times are the clock's seconds.
"$NEMB" challenge new --purpose now | "$NEMB" challenge answer -i bob.seed >/dev/null
pass
"$NEMB" challenge new -o fresh
"$NEMB" challenge answer -i bob.seed -o fresh.answer fresh
expect_ok "$NEMB" challenge accept -k bob.sigkey -s fresh.answer fresh
expect_fail 2 'is not a number' "$NEMB" challenge new --lifetime soon -o x
expect_fail 2 '^nemb: --lifetime must not be negative: -60$' "$NEMB" challenge new --lifetime -60 -o x
absent x
expect_fail 2 'unknown challenge command' "$NEMB" challenge forge

finish
