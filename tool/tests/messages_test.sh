#!/usr/bin/env bash
# What the tool says when it refuses, as one table: for each refusal, the message in the user's
# terms (what the inputs they chose mean) followed by the library's text for the code, in one line.
# Also the refusals that must come before any passphrase is asked: every case below that needs a
# passphrase reads it from a file that does not exist, so a case that asked too early would fail
# with "cannot open the passphrase file" instead of its own message.
source "$(dirname "$0")/common.sh"
: "${NEMB_IDENTITY_SAMPLES:?folder of the identity samples}"
: "${NEMB_LOG_SAMPLES:?folder of the log samples}"
I=$NEMB_IDENTITY_SAMPLES
L=$NEMB_LOG_SAMPLES
name=$(cat "$L/log_name")

"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub 2>/dev/null
"$NEMB" keygen -o mallory.key --passphrase-file pass >/dev/null 2>&1
"$NEMB" identity new -o bob.key --passphrase-file pass >bob.pub 2>/dev/null
"$NEMB" identity public -o bob.sigkey --passphrase-file pass bob.key >/dev/null
head -c 32 /dev/urandom >carol.seed
"$NEMB" identity public -o carol.sigkey carol.seed 2>/dev/null
head -c 200000 /dev/urandom >data.bin
"$NEMB" encrypt -q -r alice.pub -o data.nemb data.bin
"$NEMB" sign -i bob.key --passphrase-file pass --context release -o data.sig data.bin
"$NEMB" challenge new --purpose login --issued-at 1000 --lifetime 60 -o challenge
"$NEMB" challenge answer -i carol.seed -o answer challenge 2>/dev/null
size=$(wc -c <data.nemb)
head -c $((size - 100)) data.nemb >cut.nemb
cp data.nemb header.nemb
flip_byte header.nemb 40
cp data.nemb chunk.nemb
flip_byte chunk.nemb $((size - 70000))
leaf=$(cat "$L/leaf_hash_3")
old_root=$(cat "$L/old_root")
id=$(hex_of "$I/identity_id")
nopass='--passphrase-file no-such-passphrase'
a='(authentication failed; the data was altered)$'

echo keep >exists
N=$NEMB
# exit status | pattern after "nemb: " | command (shell words; $N is the tool)
while IFS='|' read -r status pattern command; do
  [ -n "$status" ] || continue
  eval "set -- $command"
  expect_fail "$status" "^nemb: $pattern" "$@"
done <<CASES
1|bad signature: it does not verify with this key and context for this input $a|\$N verify -k carol.sigkey -s data.sig --context release data.bin
1|bad signature: it does not verify with this key and context for this input $a|\$N verify -k bob.sigkey -s data.sig --context other data.bin
1|checkpoint refused: the checkpoint is not signed by this key under this name $a|\$N checkpoint verify --key "$L/log_key" --name other.example "$L/checkpoint"
1|checkpoint refused: the checkpoint is not signed by this key under this name $a|\$N checkpoint verify --key bob.sigkey --name "$name" "$L/checkpoint"
1|checkpoint refused: the checkpoint is not in its canonical form (malformed or corrupt input)$|\$N checkpoint verify --key "$L/log_key" --name "$name" data.sig
1|inclusion proof refused: the proof does not place this leaf hash at index 4 of the checkpoint's tree of 7 $a|\$N checkpoint verify --key "$L/log_key" --name "$name" --leaf-hash $leaf --index 4 --proof "$L/inclusion_3" "$L/checkpoint"
1|consistency proof refused: the proof does not show the tree of 3 with this root as a prefix of the checkpoint's tree of 7 $a|\$N checkpoint verify --key "$L/log_key" --name "$name" --old-size 3 --old-root $old_root --consistency-proof "$L/consistency_4_7" "$L/checkpoint"
1|identity log refused: the log does not verify with this recovery key (another identity's key, or a changed log) $a|\$N identity verify --log "$I/log" --recovery-key bob.sigkey
1|identity log refused: the log does not verify as the identity with the pinned id through this recovery binding $a|\$N identity verify --log "$I/log" --binding "$I/recovery_binding_by_phone" --id $id
1|identity log refused: the log is damaged or not an identity log (malformed or corrupt input)$|\$N identity verify --log data.sig --recovery-key "$I/recovery_key"
1|answer refused: it is not this key's signature of this challenge $a|\$N challenge accept -k bob.sigkey -s answer --now 1000 challenge
1|answer refused: the challenge was issued at 1000, lifetime 60, valid until 1060, and now is 2000 (the challenge expired before it was answered)$|\$N challenge accept -k carol.sigkey -s answer --now 2000 challenge
1|data.sig is not a challenge (malformed or corrupt input)$|\$N challenge answer -i bob.key $nopass -o x data.sig
2|--lifetime must not be negative: -1$|\$N challenge new --lifetime -1
2|--index must not be negative: -3$|\$N checkpoint verify --key "$L/log_key" --name "$name" --leaf-hash $leaf --index -3 --proof "$L/inclusion_3" "$L/checkpoint"
1|data.sig is not a nemb container; nemb inspect finds: 3373 bytes, the size of a signature|\$N decrypt -i alice.key $nopass -o x data.sig
1|alice.pub is not a nemb container; nemb inspect finds: NEMB recipient public key|\$N decrypt -i alice.key $nopass -o x alice.pub
1|standard input is not a nemb container$|sh -c "cat data.sig | '$NEMB' decrypt -i alice.key $nopass -o x"
1|cut.nemb is cut short: it ends inside its payload, after 3 whole chunks$|\$N decrypt -i alice.key --passphrase-file pass -o x cut.nemb
1|standard input is cut short: it ends inside its header$|sh -c "head -c 1000 data.nemb | '$NEMB' decrypt -i alice.key $nopass -o x"
1|cannot decrypt header.nemb: the header was changed or this key is not a recipient (no matching recipient for this key)$|\$N decrypt -i alice.key --passphrase-file pass -o x header.nemb
1|cannot decrypt data.nemb: the header was changed or this key is not a recipient (no matching recipient for this key)$|\$N decrypt -i mallory.key --passphrase-file pass -o x data.nemb
1|cannot decrypt chunk.nemb: a chunk or the metadata was changed after the container was made $a|\$N decrypt -i alice.key --passphrase-file pass -o x chunk.nemb
1|cannot decrypt standard input: it is cut short, extended or damaged, or its sender signature is invalid (malformed or corrupt input)$|sh -c "cat cut.nemb | '$NEMB' decrypt -i alice.key --passphrase-file pass -o x"
1|alice.key holds a recipient key, which cannot sign|\$N sign -i alice.key $nopass -o x data.bin
2|--passphrase-fd 0 reads the passphrase from standard input, which carries the input data|\$N decrypt -i alice.key --passphrase-fd 0
2|--passphrase-fd 0 reads the passphrase from standard input|\$N sign -i bob.key --passphrase-fd 0 -o x
2|--passphrase-fd 0 reads the passphrase from standard input|\$N encrypt -r alice.pub --sign-with bob.key --passphrase-fd 0 -o x
2|--passphrase-fd 0 reads the passphrase from standard input|\$N challenge answer -i bob.key --passphrase-fd 0 -o x
1|exists already exists; use --force to replace it$|\$N decrypt -i alice.key $nopass -o exists data.nemb
2|--label must be 1 to 255 printable ASCII characters$|\$N encrypt -r alice.pub --sign-with bob.key $nopass --label "" -o y data.bin
CASES
absent x
absent y

finish
