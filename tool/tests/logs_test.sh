#!/usr/bin/env bash
# Identity logs and transparency checkpoints from the shell, on the sample identity and the sample
# log written at build time: the verified counts and heads, pinned identities, epoch chains,
# inclusion and consistency proofs, and every kind of refusal.
source "$(dirname "$0")/common.sh"
: "${NEMB_IDENTITY_SAMPLES:?folder of the identity samples}"
: "${NEMB_LOG_SAMPLES:?folder of the log samples}"
I=$NEMB_IDENTITY_SAMPLES
L=$NEMB_LOG_SAMPLES

head_hex=$(hex_of "$I/head")
id_hex=$(hex_of "$I/identity_id")

# Against the recovery key: after the recovery only the new laptop is trusted.
expect_ok "$NEMB" identity verify --log "$I/log" --recovery-key "$I/recovery_key"
grep -qx 'devices: 1' out && grep -qx "head: $head_hex" out || die "identity verify: $(cat out)"
pass
expect_ok "$NEMB" identity verify --log "$I/log_before_recover" --recovery-key "$I/recovery_key"
grep -qx 'devices: 2' out && grep -qx "head: $(hex_of "$I/head_before_recover")" out ||
  die "before recovery: $(cat out)"
pass
expect_ok "$NEMB" identity verify --log "$I/log" --recovery-key "$I/recovery_key" \
  --device "$I/new_laptop_key"
grep -qx 'device: trusted' out || die "device: $(cat out)"
pass
status=0
"$NEMB" identity verify --log "$I/log" --recovery-key "$I/recovery_key" \
  --device "$I/phone_key" >out 2>err || status=$?
[ "$status" -eq 1 ] && grep -qx 'device: not trusted' out && grep -q 'is not trusted' err ||
  die "removed device: $status $(cat out err)"
pass

# Pinned: the identity id as first seen, through the recovery binding; hex or a file.
expect_ok "$NEMB" identity verify --log "$I/log" --binding "$I/recovery_binding" --id "$id_hex"
grep -qx "identity: $id_hex" out && grep -qx 'devices: 1' out && grep -qx "head: $head_hex" out ||
  die "pinned: $(cat out)"
pass
expect_ok "$NEMB" identity verify --log "$I/log" --binding "$I/recovery_binding" \
  --id-file "$I/identity_id" --chain "$I/chain" --epoch-binding "$I/epoch_binding"
grep -qx 'epochs: 3' out || die "epochs: $(cat out)"
pass
echo "$id_hex" >id.txt
expect_ok "$NEMB" identity verify --log "$I/log" --binding "$I/recovery_binding" --id-file id.txt

# Refusals: another id, another recovery key, a bad binding, logs that break a rule, a bad epoch
# binding.
other_id=$(printf '%s' "$id_hex" | sed 's/^./0/;t')
[ "$other_id" != "$id_hex" ] || other_id=$(printf '%s' "$id_hex" | sed 's/^./1/')
pinned_refusal='identity log refused: the log does not verify as the identity with the pinned id through this recovery binding (authentication failed; the data was altered)$'
recovery_refusal='identity log refused: the log does not verify with this recovery key (another identity.s key, or a changed log) (authentication failed; the data was altered)$'
expect_fail 1 "$pinned_refusal" \
  "$NEMB" identity verify --log "$I/log" --binding "$I/recovery_binding" --id "$other_id"
expect_fail 1 "$recovery_refusal" \
  "$NEMB" identity verify --log "$I/log" --recovery-key "$I/stranger_key"
expect_fail 1 "$pinned_refusal" \
  "$NEMB" identity verify --log "$I/log" --binding "$I/recovery_binding_by_phone" --id "$id_hex"
for broken in bad_signature swapped label_changed removed_signer; do
  expect_fail 1 "$recovery_refusal" \
    "$NEMB" identity verify --log "$I/replay_$broken" --recovery-key "$I/recovery_key"
done
head -c 1000 "$I/log" >cut.log
expect_fail 1 'identity log refused: the log is damaged or not an identity log (malformed or corrupt input)$' \
  "$NEMB" identity verify --log cut.log --recovery-key "$I/recovery_key"
expect_fail 1 'epoch chain refused: the chain is not bound to this identity by this epoch binding from one of its trusted devices (authentication failed' \
  "$NEMB" identity verify --log "$I/log" --binding "$I/recovery_binding" --id "$id_hex" \
  --chain "$I/chain" --epoch-binding "$I/epoch_binding_by_removed"
expect_fail 1 'has 1983 bytes, not 1984' bash -c \
  "head -c 1983 '$I/recovery_key' >short.key && '$NEMB' identity verify --log '$I/log' --recovery-key short.key"
expect_fail 2 'either --recovery-key' "$NEMB" identity verify --log "$I/log"
expect_fail 2 'must be 64 hex digits' \
  "$NEMB" identity verify --log "$I/log" --binding "$I/recovery_binding" --id abc
expect_fail 2 'pinned form' "$NEMB" identity verify --log "$I/log" --recovery-key \
  "$I/recovery_key" --chain "$I/chain" --epoch-binding "$I/epoch_binding"

# Checkpoints: tree size and root, then an inclusion and a consistency proof against them.
name=$(cat "$L/log_name")
expect_ok "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" "$L/checkpoint"
grep -qx 'tree size: 7' out && grep -q '^root: [0-9a-f]\{64\}$' out || die "checkpoint: $(cat out)"
pass
expect_ok "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" "$L/checkpoint_old"
grep -qx "root: $(cat "$L/old_root")" out || die "old checkpoint: $(cat out)"
pass
expect_ok "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" \
  --leaf-hash "$(cat "$L/leaf_hash_3")" --index 3 --proof "$L/inclusion_3" \
  --old-size 4 --old-root "$(cat "$L/old_root")" --consistency-proof "$L/consistency_4_7" \
  <"$L/checkpoint"
grep -qx 'inclusion: leaf 3 verified' out && grep -q '^consistency: .*verified' out ||
  die "proofs: $(cat out)"
pass

not_signed='checkpoint refused: the checkpoint is not signed by this key under this name (authentication failed; the data was altered)$'
expect_fail 1 "$not_signed" \
  "$NEMB" checkpoint verify --key "$L/log_key" --name other.example/log "$L/checkpoint"
expect_fail 1 "$not_signed" \
  "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" "$L/checkpoint_by_other"
expect_fail 1 "$not_signed" \
  "$NEMB" checkpoint verify --key "$L/other_key" --name "$name" "$L/checkpoint"
sed 's/^7$/8/' "$L/checkpoint" >bigger
expect_fail 1 "$not_signed" \
  "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" bigger
sed 's/^7$/07/' "$L/checkpoint" >leading_zero
expect_fail 1 'checkpoint refused: the checkpoint is not in its canonical form (malformed or corrupt input)$' \
  "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" leading_zero
expect_fail 1 'inclusion proof refused: the proof does not place this leaf hash at index 2 of the checkpoint.s tree of 7 (authentication failed' \
  "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" \
  --leaf-hash "$(cat "$L/leaf_hash_3")" --index 2 --proof "$L/inclusion_3" "$L/checkpoint"
expect_fail 1 'consistency proof refused: the proof does not show the tree of 4 with this root as a prefix of the checkpoint.s tree of 7 (authentication failed' \
  "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" \
  --old-size 4 --old-root "$(cat "$L/leaf_hash_3")" --consistency-proof "$L/consistency_4_7" \
  "$L/checkpoint"
head -c 40 "$L/inclusion_3" >odd.proof
expect_fail 1 'not a whole number of 32-byte hashes' \
  "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" \
  --leaf-hash "$(cat "$L/leaf_hash_3")" --index 3 --proof odd.proof "$L/checkpoint"
expect_fail 2 'needs --leaf-hash, --index and --proof' \
  "$NEMB" checkpoint verify --key "$L/log_key" --name "$name" --index 3 "$L/checkpoint"
expect_fail 2 'option --name is required' "$NEMB" checkpoint verify --key "$L/log_key"

finish
