#!/usr/bin/env bash
# What nemb identity verify's statements of trust rest on. A log without a recovery entry verifies
# against any valid recovery key, since the library looks at that key only on recovery entries:
# given a stranger's key, the tool must say that nothing was pinned, show the identity id to
# compare, and trust no device. Trust comes from the pinned identity id (through the recovery
# binding), or from a recovery key that signed the log's recovery.
# shellcheck disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/common.sh"
: "${NEMB_IDENTITY_SAMPLES:?folder of the identity samples}"
I=$NEMB_IDENTITY_SAMPLES
id_hex=$(hex_of "$I/identity_id")
nothing_pinned='pinned: nothing, and the log has no recovery entry, so any recovery key passes: compare the identity id with the one its owner gives you, or pin it with --binding and --id'

# no_trust_statement: the output of the last command names no recovery key and trusts no device.
no_trust_statement() {
  grep -qx "$nothing_pinned" out || die "not said that nothing was pinned: $(cat out)"
  grep -qx 'recovery key: not checked (the log has no recovery entry)' out ||
    die "the recovery key is presented as checked: $(cat out)"
  ! grep -q '^recovery key: [0-9a-f]\{4\} ' out || die "a recovery key is named: $(cat out)"
  ! grep -qx 'device: trusted' out || die "a device is trusted: $(cat out)"
  grep -qx "identity: $id_hex" out || die "the identity id to compare is missing: $(cat out)"
  pass
}

# A stranger's key, and the identity's own recovery key too, prove nothing for the logs before
# the recovery: the output is the same for both, and says so.
for log in log_before_remove log_before_recover; do
  for key in stranger_key recovery_key; do
    expect_ok "$NEMB" identity verify --log "$I/$log" --recovery-key "$I/$key"
    no_trust_statement
    mv out "$key.out"
  done
  same_file stranger_key.out recovery_key.out
  # --device: a device the log lists is not trusted either, and the exit status says so.
  expect_status 1 "$NEMB" identity verify --log "$I/$log" --recovery-key "$I/stranger_key" \
    --device "$I/laptop_key"
  no_trust_statement
  grep -qx 'device: in the log, not trusted: nothing is pinned' out || die "device: $(cat out)"
  grep -qx "nemb: the device $I/laptop_key is in the log, but nothing ties the log to an identity you know; pin it with --binding and --id" err ||
    die "device message: $(cat err)"
  pass
  expect_status 1 "$NEMB" identity verify --log "$I/$log" --recovery-key "$I/stranger_key" \
    --device "$I/new_laptop_key"
  no_trust_statement
  grep -qx 'device: not trusted' out && grep -q 'is not in the log$' err ||
    die "device not in the log: $(cat out err)"
  pass
done

# The pinned form trusts the same devices of the same logs: the phone before its removal, the
# laptop until the recovery, the new laptop after it; the identity id shown is the pinned one.
# log | device | exit status | device line
cases=(
  "log_before_remove|phone_key|0|device: trusted"
  "log_before_remove|new_laptop_key|1|device: not trusted"
  "log_before_recover|phone_key|1|device: not trusted"
  "log_before_recover|laptop_key|0|device: trusted"
  "log|laptop_key|1|device: not trusted"
  "log|new_laptop_key|0|device: trusted"
  "log_six|new_laptop_key|0|device: trusted"
)
for c in "${cases[@]}"; do
  IFS='|' read -r log device status line <<<"$c"
  expect_status "$status" "$NEMB" identity verify --log "$I/$log" --binding "$I/recovery_binding" \
    --id "$id_hex" --device "$I/$device"
  grep -qx "$line" out && grep -qx "identity: $id_hex" out &&
    grep -qx 'pinned: the identity id, through the recovery binding' out &&
    grep -qx "recovery key: $(device_id "$I/recovery_key")" out ||
    die "pinned $log with $device: $(cat out)"
  pass
done

# With the recovery key alone, a log whose recovery that key signed anchors its devices in it;
# the identity id it names is the one the owner pinned.
expect_ok "$NEMB" identity verify --log "$I/log" --recovery-key "$I/recovery_key" \
  --device "$I/new_laptop_key"
grep -qx 'pinned: the recovery key, which signed the log'"'"'s recovery (the identity id was not pinned)' out &&
  grep -qx "identity: $id_hex" out && grep -qx 'device: trusted' out || die "recovered: $(cat out)"
pass
expect_fail 1 'identity log refused: the log does not verify with this recovery key' \
  "$NEMB" identity verify --log "$I/log" --recovery-key "$I/stranger_key"

# The pinned id needs its binding.
expect_fail 2 '^nemb: --id and --id-file pin the identity through its recovery binding: add --binding$' \
  "$NEMB" identity verify --log "$I/log" --recovery-key "$I/recovery_key" --id "$id_hex"

finish
