#!/usr/bin/env bash
# Checkpoints and proofs from the shell, as a log's users hold them: roots in the Base64 that
# checkpoints carry as well as in hex, and the older tree head of a consistency check taken from
# the older checkpoint itself (--since), which is verified like the newer one.
# shellcheck disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/common.sh"
: "${NEMB_LOG_SAMPLES:?folder of the log samples}"
L=$NEMB_LOG_SAMPLES
name=$(cat "$L/log_name")
check=("$NEMB" checkpoint verify --key "$L/log_key" --name "$name")

# base64_of HEX prints the padded standard Base64 of the bytes written in hex.
base64_of() {
  printf '%s' "$1" | sed 's/../\\x&/g' | xargs -0 printf '%b' | base64 -w 0
}

# The root line of the older checkpoint is the Base64 of the hex root the samples give.
old_b64=$(sed -n 3p "$L/checkpoint_old")
[ "$old_b64" = "$(base64_of "$(cat "$L/old_root")")" ] || die "the samples disagree: $old_b64"
pass
leaf_hex=$(cat "$L/leaf_hash_3")
leaf_b64=$(base64_of "$leaf_hex")

# Every way of giving the older tree and the leaf hash verifies the same proofs.
# --old-root or --since | --leaf-hash
forms=(
  "hex|hex"
  "base64|base64"
  "HEX|base64"
  "since|hex"
)
for form in "${forms[@]}"; do
  IFS='|' read -r old leaf <<<"$form"
  case $old in
    hex) older=(--old-size 4 --old-root "$(cat "$L/old_root")") ;;
    HEX) older=(--old-size 4 --old-root "$(tr a-f A-F <"$L/old_root")") ;;
    base64) older=(--old-size 4 --old-root "$old_b64") ;;
    since) older=(--since "$L/checkpoint_old") ;;
  esac
  if [ "$leaf" = hex ]; then leaf_hash=$leaf_hex; else leaf_hash=$leaf_b64; fi
  expect_ok "${check[@]}" --leaf-hash "$leaf_hash" --index 3 --proof "$L/inclusion_3" \
    "${older[@]}" --consistency-proof "$L/consistency_4_7" "$L/checkpoint"
  [ "$(cat out)" = "tree size: 7
root: $(sed -n 3p "$L/checkpoint" | base64 -d | od -An -tx1 -v | tr -d ' \n')
inclusion: leaf 3 verified
consistency: tree of 4 is a prefix, verified" ] || die "$form: $(cat out)"
  pass
done

# A checkpoint is a prefix of itself, with an empty proof.
: >empty.proof
expect_ok "${check[@]}" --since "$L/checkpoint" --consistency-proof empty.proof "$L/checkpoint"
grep -qx 'consistency: tree of 7 is a prefix, verified' out || die "itself: $(cat out)"
pass

# The older checkpoint must be the same log's: signed by its key, in its canonical form, and
# older; each refusal names it.
sed 's/^4$/04/' "$L/checkpoint_old" >old_leading_zero
expect_fail 1 '^nemb: older checkpoint refused: the older checkpoint is not signed by this key under this name (authentication failed; the data was altered)$' \
  "${check[@]}" --since "$L/checkpoint_by_other" --consistency-proof "$L/consistency_4_7" \
  "$L/checkpoint"
expect_fail 1 '^nemb: older checkpoint refused: the older checkpoint is not in its canonical form (malformed or corrupt input)$' \
  "${check[@]}" --since old_leading_zero --consistency-proof "$L/consistency_4_7" "$L/checkpoint"
expect_fail 1 'consistency proof refused: the proof does not show the tree of 7 with this root as a prefix of the checkpoint.s tree of 4' \
  "${check[@]}" --since "$L/checkpoint" --consistency-proof "$L/consistency_4_7" \
  "$L/checkpoint_old"
expect_fail 1 'consistency proof refused' \
  "${check[@]}" --old-size 4 --old-root "$leaf_b64" --consistency-proof "$L/consistency_4_7" \
  "$L/checkpoint"

# Hashes that are neither 64 hex digits nor the strict Base64 of 32 bytes, and options that do
# not go together, are usage errors.
not_a_hash='must be a 32-byte hash: 64 hex digits, or its Base64 as a checkpoint writes it$'
# (B carries the value 1: its two bits after the 256 of the hash are not zero.)
for bad in "${old_b64%=}" "${old_b64:0:42}B=" "${old_b64%=}A" "${old_b64:1}=" \
  "$(printf '%s' "$old_b64" | tr '+/' '-_')" "$(head -c 62 "$L/old_root")" \
  "$(head -c 63 "$L/old_root")g"; do
  [ "$bad" != "$old_b64" ] || continue
  expect_fail 2 "^nemb: --old-root $not_a_hash" \
    "${check[@]}" --old-size 4 --old-root "$bad" --consistency-proof "$L/consistency_4_7" \
    "$L/checkpoint"
done
expect_fail 2 "^nemb: --leaf-hash $not_a_hash" \
  "${check[@]}" --leaf-hash "${leaf_b64%=}" --index 3 --proof "$L/inclusion_3" "$L/checkpoint"
expect_fail 2 'either with --since or with --old-size and --old-root' \
  "${check[@]}" --since "$L/checkpoint_old" --old-size 4 --consistency-proof \
  "$L/consistency_4_7" "$L/checkpoint"
expect_fail 2 'a consistency check needs --consistency-proof and the older tree' \
  "${check[@]}" --since "$L/checkpoint_old" "$L/checkpoint"
expect_fail 2 'a consistency check needs --consistency-proof and the older tree' \
  "${check[@]}" --old-root "$old_b64" --consistency-proof "$L/consistency_4_7" "$L/checkpoint"

finish
