#!/usr/bin/env bash
# nemb inspect on every file of the sample identity and the sample transparency log that the build
# writes, as one table: each must be named for what it is, and a valid identity log must be
# recognised whether or not it has a recovery entry (a log without one verifies with any recovery
# key, a throwaway one included). A sample missing from the table fails the test, so that a new
# sample gets its line. Key files, containers and the other files the tool makes are in
# inspect_test.sh.
# shellcheck disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/common.sh"
: "${NEMB_IDENTITY_SAMPLES:?folder of the identity samples}"
: "${NEMB_LOG_SAMPLES:?folder of the log samples}"
I=$NEMB_IDENTITY_SAMPLES
L=$NEMB_LOG_SAMPLES
id_hex=$(hex_of "$I/identity_id")

log='0|NEMB identity log in its canonical form$'
signature_key='0|NEMB signature public key (Ed25519 with ML-DSA-65), for nemb verify -k and nemb decrypt --from$'
epoch_binding='0|3509 bytes, the size of an epoch binding$'
recovery_binding="0|5389 bytes, the size of an identity's recovery binding$"
unknown='1|unknown: not a file nemb reads'
# file | exit status | the first line after "FILE: " (a grep pattern)
cases=(
  "$I/log|$log"
  "$I/log_six|$log"
  "$I/log_before_remove|$log"
  "$I/log_before_recover|$log"
  "$I/log_mixed|$unknown"
  "$I/chain|0|NEMB epoch chain of 3 epochs$"
  "$I/epoch_key_0|1|1216 bytes, the size of a recipient public key without its armor, but not a usable X-Wing key (invalid argument)$"
  "$I/epoch_key_2|1|1216 bytes, the size of a recipient public key without its armor"
  "$I/epoch_binding|$epoch_binding"
  "$I/epoch_binding_at_create|$epoch_binding"
  "$I/epoch_binding_by_removed|$epoch_binding"
  "$I/epoch_binding_count_short|$epoch_binding"
  "$I/epoch_binding_earlier_head|$epoch_binding"
  "$I/recovery_binding|$recovery_binding"
  "$I/recovery_binding_by_phone|$recovery_binding"
  "$I/identity_id|$unknown"
  "$I/head|$unknown"
  "$I/head_before_recover|$unknown"
  "$L/checkpoint|0|transparency log checkpoint in its canonical form$"
  "$L/checkpoint_old|0|transparency log checkpoint in its canonical form$"
  "$L/checkpoint_by_other|0|transparency log checkpoint in its canonical form$"
  "$L/inclusion_3|0|96 bytes, the size of a Merkle proof of 3 hashes$"
  "$L/consistency_4_7|$unknown"
  "$L/leaf_hash_3|0|a 32-byte hash in hex, such as an identity id, a head, a root or a leaf hash$"
  "$L/old_root|0|a 32-byte hash in hex"
  "$L/log_name|$unknown"
)
for key in recovery stranger laptop phone tablet new_laptop; do
  cases+=("$I/${key}_key|$signature_key")
done
for key in log_key other_key; do
  cases+=("$L/$key|$signature_key")
done
for f in "$I"/replay_*; do
  cases+=("$f|$log")
done

: >listed
for c in "${cases[@]}"; do
  IFS='|' read -r file status pattern <<<"$c"
  echo "$file" >>listed
  expect_status "$status" "$NEMB" inspect "$file"
  line=$(head -n 1 out)
  [[ $line == "$file: "* ]] && printf '%s\n' "${line#"$file: "}" | grep -q -- "^$pattern" ||
    die "inspect $file: expected '$pattern', got: $(cat out)"
  [ ! -s err ] || die "inspect $file wrote to standard error: $(cat err)"
  pass
done
for f in "$I"/* "$L"/*; do
  grep -qxF -- "$f" listed || die "the sample $f has no line in the table"
done
pass

# Every valid log names the identity it belongs to; a log whose first entry is not a valid Create
# names none.
for f in log log_six log_before_remove log_before_recover replay_swapped; do
  expect_ok "$NEMB" inspect "$I/$f"
  grep -qx "  identity id: $id_hex (compare it with the one its owner gives you)" out ||
    die "$f: $(cat out)"
  pass
done
for f in replay_first_not_create replay_create_signer; do
  expect_ok "$NEMB" inspect "$I/$f"
  ! grep -q '^  identity id:' out || die "$f names an identity: $(cat out)"
  pass
done

# The same through standard input, from a pipe: the log without a recovery entry included.
expect_ok sh -c "cat '$I/log_before_remove' | '$NEMB' inspect"
grep -qx 'standard input: NEMB identity log in its canonical form' out || die "pipe: $(cat out)"
pass

# A raw recipient public key that is a usable X-Wing key is named with its encryption
# fingerprint, the one its armored form has.
"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub 2>/dev/null
tail -n +2 alice.pub | base64 -d >alice.raw
expect_ok "$NEMB" inspect alice.raw
grep -q ': NEMB recipient public key (X-Wing), raw: without its armor' out &&
  grep -qx "  encryption fingerprint: $(recipient_fingerprint alice.pub)" out ||
  die "raw key: $(cat out)"
pass

finish
