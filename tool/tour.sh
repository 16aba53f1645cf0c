#!/usr/bin/env bash
# A tour of the nemb command-line tool: keys and their fingerprints, encryption to two recipients,
# a damaged public key caught by its checksum, decryption, a tampered container refused, a signed
# container and its sender checked, a passphrase changed, a signature, a challenge, an identity
# log made and verified, a transparency checkpoint and a transparency log of its own. Each step
# prints the commands it runs and what they show. scripts/demo.sh runs it on the release build; it
# works on any build folder made with the tests or examples on (for the sample identity log, which
# has every kind of entry, and the sample transparency log).
#
# Usage: tool/tour.sh BUILD_FOLDER
set -euo pipefail
build=$(realpath "${1:?usage: tool/tour.sh BUILD_FOLDER}")
nemb=$build/tool/nemb
identity_samples=$build/nemb-identity/identity-samples
log_samples=$build/nemb-transparency/log-samples
for needed in "$nemb" "$identity_samples/log" "$log_samples/checkpoint"; do
  [ -e "$needed" ] || {
    echo "tour: $needed is missing; build the folder with the tests on" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# show prints a command line as typed: the tool as `nemb`, words with spaces in quotes.
show() {
  local line="\$" word
  for word in "$@"; do
    [ "$word" = "$nemb" ] && word=nemb
    case $word in
      *" "*) line+=" \"$word\"" ;;
      *) line+=" $word" ;;
    esac
  done
  echo "$line"
}

# run shows a command and runs it.
run() {
  show "$@"
  "$@"
}

# run_into FILE COMMAND... shows and runs a command whose standard output goes to FILE.
run_into() {
  local file=$1
  shift
  show "$@" ">" "$file"
  "$@" >"$file"
}

# refused shows a command that must fail, runs it and shows its one-line refusal.
refused() {
  show "$@"
  if "$@" 2>refusal; then
    echo "tour: this should have been refused" >&2
    exit 1
  fi
  echo "  -> refused (exit status 1): $(cat refusal)"
}

step() {
  echo
  echo "-- $*"
}

printf 'correct horse battery staple\n' >alice.pass
printf 'battery horse staple correct\n' >bob.pass

step "Keys. Alice makes a recipient key pair: a key file sealed under her passphrase (given from a
   file here; on a terminal it is asked twice without echo), an armored public key to share, and
   the key's encryption fingerprint, which she tells the people who encrypt to her."
run_into alice.pub "$nemb" keygen -o alice.key --passphrase-file alice.pass
head -n 3 alice.pub
echo "   ... ($(wc -l <alice.pub) lines in all)"
alice_fingerprint=$("$nemb" inspect alice.pub | sed -n 's/^  encryption fingerprint: //p')
[ -n "$alice_fingerprint" ] || {
  echo "tour: inspect named no encryption fingerprint for alice.pub" >&2
  exit 1
}
step "Bob makes an identity: one secret seed that both signs and decrypts, and so has two
   fingerprints: the encryption fingerprint of the key others encrypt to, and the signing
   fingerprint of the key that checks what he signs."
run_into bob.pub "$nemb" identity new -o bob.key --passphrase-file bob.pass
run "$nemb" identity public -o bob.sigkey --passphrase-file bob.pass bob.key
step "inspect says what each file is, without a passphrase."
run "$nemb" inspect alice.key
run "$nemb" inspect bob.key
run "$nemb" inspect alice.pub

step "Encryption to two recipients: the data is encrypted once and its key is wrapped for Alice
   and for Bob (X-Wing: ML-KEM-768 with X25519). The name and label travel encrypted, and each
   recipient's fingerprint is shown."
printf 'Meet at the north gate at nine.\n' >note.txt
run "$nemb" encrypt -r alice.pub -r bob.pub --name note.txt --label plans -o note.nemb note.txt
run "$nemb" inspect note.nemb
step "A public key damaged on its way: one character of Alice's armor changed. The checksum on its
   first line (the key's fingerprint) finds the change, and encrypt refuses the key before it
   writes anything, so no container nobody can open is made."
sed '5s/^A/B/;t;5s/^./A/' alice.pub >damaged.pub
refused "$nemb" encrypt -r damaged.pub -o lost.nemb note.txt
echo "   Without its first line the key cannot be checked: it still reads as a key, with a note, and"
echo "   --expect-fingerprint with the fingerprint Alice gave refuses it."
tail -n +2 damaged.pub >unchecked.pub
refused "$nemb" encrypt -r unchecked.pub --expect-fingerprint "$alice_fingerprint" -o lost.nemb \
  note.txt
step "Either recipient decrypts; the stored name and label go to standard error."
run "$nemb" decrypt -i alice.key --passphrase-file alice.pass note.nemb
run "$nemb" decrypt -i bob.key --passphrase-file bob.pass -o from-bob.txt note.nemb
echo "   Bob's copy matches: $(cmp -s from-bob.txt note.txt && echo yes)"
step "A signed container: Bob signs a note to Alice. Decryption names the sender by the signing
   fingerprint of his signature key (nemb identity public printed it), and --from accepts the
   note only from that key (or that fingerprint); anyone who can decrypt could sign a container,
   so a signature alone names no one."
run "$nemb" encrypt -r alice.pub --sign-with bob.key --passphrase-file bob.pass -o signed.nemb \
  note.txt
run "$nemb" inspect signed.nemb
run "$nemb" decrypt -i alice.key --passphrase-file alice.pass --from bob.sigkey signed.nemb
echo "   Mallory signs a note of her own; Alice's --from bob.sigkey refuses it and writes nothing:"
head -c 32 /dev/urandom >mallory.seed
"$nemb" encrypt -q -r alice.pub --sign-with mallory.seed -o forged.nemb note.txt
refused "$nemb" decrypt -i alice.key --passphrase-file alice.pass --from bob.sigkey -o forged.txt \
  forged.nemb
echo "   forged.txt exists: $([ -e forged.txt ] && echo yes || echo no)"

step "Outputs are never replaced without --force, and binary never goes to a terminal."
refused "$nemb" encrypt -r alice.pub -o note.nemb note.txt

step "A tampered container is refused, and nothing is written: one byte of the payload changed."
cp note.nemb tampered.nemb
size=$(wc -c <tampered.nemb)
printf 'X' | dd of=tampered.nemb bs=1 seek=$((size - 20)) conv=notrunc status=none
refused "$nemb" decrypt -i alice.key --passphrase-file alice.pass -o out.txt tampered.nemb
echo "   out.txt exists: $([ -e out.txt ] && echo yes || echo no)"
step "A key that is not among the recipients, and a wrong passphrase, are refused too."
"$nemb" keygen -o carol.key --passphrase-file alice.pass >/dev/null 2>&1
refused "$nemb" decrypt -i carol.key --passphrase-file alice.pass note.nemb
refused "$nemb" decrypt -i alice.key --passphrase-file bob.pass note.nemb

step "Bob changes the passphrase of his identity: it keeps its keys, so he still signs and decrypts
   as before."
printf 'a longer passphrase for bob\n' >bob.pass.new
cat bob.pass bob.pass.new >bob.passwd
run "$nemb" passwd --passphrase-fd 3 --new-passphrase-fd 3 bob.key 3<bob.passwd
mv bob.pass.new bob.pass

step "A signature: Bob signs a release under a context; it verifies only with both halves
   (Ed25519 and ML-DSA-65) valid, for that context and those bytes. Signatures, like signature
   keys, are written in a checked armor to paste or mail (--binary writes the raw bytes)."
printf 'release 2.0: sha256 of the archive is ...\n' >release.txt
run "$nemb" sign -i bob.key --passphrase-file bob.pass --context "release" -o release.sig release.txt
head -n 2 release.sig
echo "   ... ($(wc -l <release.sig) lines in all)"
run "$nemb" verify -k bob.sigkey -s release.sig --context "release" release.txt
printf 'release 2.1: sha256 of the archive is ...\n' >forged.txt
refused "$nemb" verify -k bob.sigkey -s release.sig --context "release" forged.txt
refused "$nemb" verify -k bob.sigkey -s release.sig --context "test build" release.txt

step "A challenge: the server asks Bob to prove he is present now; the answer is accepted once,
   within its window (times in seconds since 1970, or in any unit given with --issued-at/--now)."
run "$nemb" challenge new --purpose "login to build server" --lifetime 60 -o challenge.txt
run "$nemb" challenge answer -i bob.key --passphrase-file bob.pass -o answer.txt challenge.txt
run "$nemb" challenge accept -k bob.sigkey -s answer.txt challenge.txt
refused "$nemb" challenge accept -k bob.sigkey -s answer.txt --now $(($(date +%s) + 3600)) \
  challenge.txt

step "Bob's identity log: the signed history of the devices that speak for him. He creates it on
   his laptop, whose key is his identity key file, with a recovery identity that he keeps apart,
   offline: it recovers the identity onto a new device when every device is lost. The identity
   id is what the people who verify Bob pin, once."
printf 'a recovery passphrase kept offline\n' >recovery.pass
"$nemb" identity new -o bob-recovery.key --passphrase-file recovery.pass >/dev/null 2>&1
run "$nemb" identity public -o bob-recovery.sigkey --passphrase-file recovery.pass bob-recovery.key
run_into bob-identity.txt "$nemb" identity init -i bob.key --label laptop \
  --recovery-key bob-recovery.sigkey -o bob.log --binding-out bob.binding --passphrase-file bob.pass
cat bob-identity.txt
bob_id=$(sed -n 's/^identity: //p' bob-identity.txt)
echo "   His phone, an identity of its own, asks to join; the laptop shows what the request asks,"
echo "   then adds it. The log is changed in place, under its lock file bob.log.lock."
head -c 32 /dev/urandom >phone.seed
run "$nemb" identity enrol -i phone.seed --id "$bob_id" --label phone -o phone.request
run "$nemb" identity add-device --log bob.log --binding bob.binding -i bob.key \
  --passphrase-file bob.pass phone.request
run "$nemb" identity show --log bob.log --binding bob.binding --id "$bob_id"
echo "   The same request again is refused: the phone is trusted already."
refused "$nemb" identity add-device --log bob.log --binding bob.binding -i bob.key \
  --passphrase-file bob.pass phone.request

step "A longer identity log (created on a laptop, phone and tablet added, phone removed, then
   recovered onto a new laptop), verified against the identity id pinned when it was first seen,
   through its recovery binding."
cp "$identity_samples/log" identity.log
cp "$identity_samples/recovery_binding" recovery.binding
cp "$identity_samples/identity_id" pinned.id
cp "$identity_samples/new_laptop_key" new-laptop.sigkey
cp "$identity_samples/phone_key" phone.sigkey
cp "$identity_samples/recovery_key" recovery.sigkey
cp "$identity_samples/replay_swapped" swapped.log
run "$nemb" identity verify --log identity.log --binding recovery.binding --id-file pinned.id \
  --device new-laptop.sigkey
echo "   The removed phone is no longer trusted:"
refused "$nemb" identity verify --log identity.log --binding recovery.binding --id-file pinned.id \
  --device phone.sigkey
echo "   A log with two entries swapped does not replay:"
refused "$nemb" identity verify --log swapped.log --recovery-key recovery.sigkey
echo "   Without a pinned id, a log with no recovery entry ties nothing to anyone: it verifies with"
echo "   any recovery key, here a stranger's, and the tool says so and trusts no device."
cp "$identity_samples/log_before_remove" early.log
cp "$identity_samples/stranger_key" stranger.sigkey
run "$nemb" identity verify --log early.log --recovery-key stranger.sigkey

step "A transparency log checkpoint: the log's signed tree head (7 entries), then proofs that
   entry 3 is in the tree and that the tree of 4 entries of an earlier checkpoint is a prefix of
   it."
cp "$log_samples/checkpoint" checkpoint.txt
cp "$log_samples/log_key" log.sigkey
cp "$log_samples/other_key" other-log.sigkey
cp "$log_samples/inclusion_3" entry3.proof
cp "$log_samples/consistency_4_7" 4-to-7.proof
head -n 4 checkpoint.txt
echo "$(tail -n 1 checkpoint.txt | cut -c 1-60)... (the log's signature)"
name=$(cat "$log_samples/log_name")
cp "$log_samples/checkpoint_old" checkpoint-before.txt
run "$nemb" checkpoint verify --key log.sigkey --name "$name" checkpoint.txt \
  --leaf-hash "$(cat "$log_samples/leaf_hash_3")" --index 3 --proof entry3.proof \
  --since checkpoint-before.txt --consistency-proof 4-to-7.proof
refused "$nemb" checkpoint verify --key other-log.sigkey --name "$name" checkpoint.txt

step "A transparency log of our own: a folder of static files that any web server serves as it is.
   Bob's identity signs its checkpoints; the verifier key names the log and its key. Entries are
   added (here one a line), the whole log is checked from its entries up to the signed root, and
   a tlog-proof shows offline that a line is in it. A changed entry bundle is named."
run_into log.vkeys "$nemb" log init release-log --origin example.org/releases -i bob.key \
  --passphrase-file bob.pass
echo "$(cut -c 1-60 log.vkeys)... (the verifier key)"
printf 'release 1.0\nrelease 1.1\nrelease 1.2\n' >releases.txt
run "$nemb" log add release-log -i bob.key --passphrase-file bob.pass --lines releases.txt
run "$nemb" log check release-log --key log.vkeys
run "$nemb" log prove release-log --key log.vkeys --index 1 -o release-1.1.tlog-proof
printf 'release 1.1' >release-1.1.txt
run "$nemb" log verify-proof --key log.vkeys release-1.1.tlog-proof release-1.1.txt
printf 'release 1.3' >release-1.3.txt
refused "$nemb" log verify-proof --key log.vkeys release-1.1.tlog-proof release-1.3.txt
sed -i 's/release 1.1/release 6.6/' release-log/tile/entries/000.p/3
refused "$nemb" log check release-log --key log.vkeys

echo
echo "tool tour ok"
