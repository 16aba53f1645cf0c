#!/bin/sh
# A signed container made through each front end (the Go, Rust and Python bindings and the nemb
# tool) decrypts, and its sender verifies, through each of them; and each refuses a container
# signed by another sender than the one it expects. A signature made through each verifies
# through each, and all are the same bytes. An identity log and a transparency log's checkpoint
# with an inclusion proof, made through the Go and the Rust binding (the others make none), are
# the same bytes and verify through each front end, which refuses an untrusted device and another
# log's key. An identity card made through the Go and the Rust binding (the same bytes) opens
# through each of them against its pinned id, and what they encrypt to it decrypts with the
# epoch's key through the tool; each refuses the card for another id, and a changed card.
#
# Usage: cross_language.sh WORK_DIR, with NEMB_GO, NEMB_CARGO, NEMB_CLI, NEMB_PYTHON and the
# binding tests' environment (PKG_CONFIG_PATH, LD_LIBRARY_PATH, NEMB_LIBRARY, CARGO_TARGET_DIR).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"

for tool in "$NEMB_GO" "$NEMB_CARGO" "$NEMB_CLI" "$NEMB_PYTHON"; do
  if ! [ -x "$tool" ]; then
    echo "skipped: $tool is not there"
    exit 77
  fi
done

# The Go and Rust helpers: the examples named sealfile and interop.
(cd "$here/go" && "$NEMB_GO" build -o "$work/go-sealfile" ./examples/sealfile &&
  "$NEMB_GO" build -o "$work/go-interop" ./examples/interop)
"$NEMB_CARGO" build --quiet --offline --locked --manifest-path "$here/rust/Cargo.toml" \
  --example sealfile --example interop
rust_sealfile=$CARGO_TARGET_DIR/debug/examples/sealfile
rust_interop=$CARGO_TARGET_DIR/debug/examples/interop

# seal NAME RECIPIENT.pub SENDER.seed INPUT OUTPUT and open NAME RECIPIENT.seed SENDER.sigkey
# INPUT OUTPUT run one front end.
seal() {
  name=$1
  shift
  case $name in
    go) "$work/go-sealfile" seal "$@" ;;
    rust) "$rust_sealfile" seal "$@" ;;
    python) PYTHONPATH=$here/python "$NEMB_PYTHON" "$here/tests/sealfile.py" seal "$@" ;;
    tool) "$NEMB_CLI" encrypt -q -r "$1" --sign-with "$2" -o "$4" "$3" </dev/null ;;
  esac
}
open() {
  name=$1
  shift
  case $name in
    go) "$work/go-sealfile" open "$@" ;;
    rust) "$rust_sealfile" open "$@" ;;
    python) PYTHONPATH=$here/python "$NEMB_PYTHON" "$here/tests/sealfile.py" open "$@" ;;
    tool) "$NEMB_CLI" decrypt -q -i "$1" --from "$2" -o "$4" "$3" </dev/null ;;
  esac
}

cd "$work"
head -c 32 /dev/urandom >recipient.seed
head -c 32 /dev/urandom >sender.seed
head -c 32 /dev/urandom >stranger.seed
"$NEMB_CLI" public -o recipient.pub recipient.seed >/dev/null
"$NEMB_CLI" identity public --binary -o sender.sigkey sender.seed >/dev/null
"$NEMB_CLI" identity public --binary -o stranger.sigkey stranger.seed >/dev/null
# Four chunks, the last one short.
head -c 200000 /dev/urandom >plaintext

front_ends="go rust python tool"
passed=0
failed=0
for maker in $front_ends; do
  seal "$maker" recipient.pub sender.seed plaintext "container.$maker"
  for reader in $front_ends; do
    if open "$reader" recipient.seed sender.sigkey "container.$maker" "out.$maker.$reader" &&
      cmp -s plaintext "out.$maker.$reader"; then
      passed=$((passed + 1))
    else
      echo "FAILED: made by $maker, opened by $reader"
      failed=$((failed + 1))
    fi
    if open "$reader" recipient.seed stranger.sigkey "container.$maker" "wrong.$maker.$reader" \
      2>/dev/null; then
      echo "FAILED: made by $maker, $reader accepts it from another sender"
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done
done
# interop NAME COMMAND ARGS... runs one front end's interop helper.
interop() {
  name=$1
  shift
  case $name in
    go) "$work/go-interop" "$@" ;;
    rust) "$rust_interop" "$@" ;;
    python) PYTHONPATH=$here/python "$NEMB_PYTHON" "$here/tests/interop.py" "$@" ;;
  esac
}

# expect WHAT STATUS COMMAND... counts a command that should succeed (STATUS ok) or fail (refused).
expect() {
  what=$1
  status=$2
  shift 2
  if "$@" >/dev/null 2>&1; then
    got=ok
  else
    got=refused
  fi
  if [ "$got" = "$status" ]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what: $got, want $status"
    failed=$((failed + 1))
  fi
}

# same WHAT FILE... counts files that should all be the same bytes as the first.
same() {
  files=$1
  first=$2
  shift 2
  for other in "$@"; do
    expect "$files: $first and $other" ok cmp -s "$first" "$other"
  done
}

# Signatures: streamed through each front end, of a message of several 64 KiB buffers.
context="release 1.2"
sign() {
  case $1 in
    tool) "$NEMB_CLI" sign -i sender.seed --context "$context" --binary -o "$2" plaintext \
      </dev/null ;;
    *) interop "$1" sign sender.seed "$context" plaintext "$2" ;;
  esac
}
verify() {
  case $1 in
    tool) "$NEMB_CLI" verify -k "$2" -s "$3" --context "$context" plaintext </dev/null ;;
    *) interop "$1" verify "$2" "$context" plaintext "$3" ;;
  esac
}
for maker in $front_ends; do
  expect "signed by $maker" ok sign "$maker" "signature.$maker"
  for reader in $front_ends; do
    expect "signed by $maker, verified by $reader" ok verify "$reader" sender.sigkey \
      "signature.$maker"
    expect "signed by $maker, $reader takes another signer's key" refused verify "$reader" \
      stranger.sigkey "signature.$maker"
  done
done
same "signatures" signature.go signature.rust signature.python signature.tool

# Identity logs: the phone creates one, adds the laptop, the laptop removes the phone, the
# recovery key recovers onto the tablet.
for device in phone laptop tablet recovery; do
  head -c 32 /dev/urandom >"$device.seed"
  "$NEMB_CLI" identity public --binary -o "$device.sigkey" "$device.seed" >/dev/null
done
identity_verify() {
  case $1 in
    tool) "$NEMB_CLI" identity verify --log "$2/log" --binding "$2/binding" --id-file "$2/id" \
      --device "$3" </dev/null ;;
    *) interop "$1" identity-verify "$2" "$3" ;;
  esac
}
for maker in go rust; do
  mkdir "identity.$maker"
  cp phone.seed laptop.seed tablet.seed recovery.seed "identity.$maker/"
  expect "identity made by $maker" ok interop "$maker" identity-make "identity.$maker"
  for reader in $front_ends; do
    expect "identity made by $maker, verified by $reader" ok identity_verify "$reader" \
      "identity.$maker" tablet.sigkey
    expect "identity made by $maker, $reader trusts a removed device" refused identity_verify \
      "$reader" "identity.$maker" laptop.sigkey
  done
done
for file in log binding id; do
  same "identity $file" "identity.go/$file" "identity.rust/$file"
done

# Transparency logs: 300 entries, a checkpoint with its Ed25519 line, entry 257's proofs.
origin=example.com/log
log_verify() {
  case $1 in
    tool) "$NEMB_CLI" checkpoint verify --key "$2" --name "$origin" --index 257 \
      --leaf-hash "$( (printf '\000' && cat "$3/entry") | sha256sum | cut -c 1-64)" \
      --proof "$3/proof" "$3/checkpoint" </dev/null ;;
    *) interop "$1" log-verify "$2" "$origin" "$3" ;;
  esac
}
for maker in go rust; do
  mkdir "log.$maker"
  expect "log made by $maker" ok interop "$maker" log-make sender.seed "$origin" "log.$maker"
  for reader in $front_ends; do
    expect "log made by $maker, verified by $reader" ok log_verify "$reader" sender.sigkey \
      "log.$maker"
    expect "log made by $maker, $reader takes another log's key" refused log_verify "$reader" \
      stranger.sigkey "log.$maker"
  done
done
for file in checkpoint proof tlog-proof; do
  same "log $file" "log.go/$file" "log.rust/$file"
done

# Identity cards: a new identity of the phone, with epoch 0 the recipient key of epoch.seed.
head -c 32 /dev/urandom >epoch.seed
head -c 32 /dev/urandom >stranger.id
for maker in go rust; do
  mkdir "card.$maker"
  cp phone.seed recovery.seed epoch.seed "card.$maker/"
  expect "card made by $maker" ok interop "$maker" card-make "card.$maker"
  # The version, 1, changed to 0.
  { head -c 2 "card.$maker/card" && printf '\000' && tail -c +4 "card.$maker/card"; } \
    >"card.$maker/changed"
  for opener in go rust; do
    sealed="card.$maker/to.$opener"
    expect "card made by $maker, opened by $opener" ok interop "$opener" card-seal \
      "card.$maker/card" "card.$maker/id" plaintext "$sealed"
    expect "card made by $maker, sealed by $opener, opened with the epoch key" ok \
      "$NEMB_CLI" decrypt -q -i epoch.seed -o "$sealed.out" "$sealed" </dev/null
    expect "card made by $maker, sealed by $opener: the plaintext" ok cmp -s plaintext \
      "$sealed.out"
    expect "card made by $maker, $opener takes it for another id" refused interop "$opener" \
      card-seal "card.$maker/card" stranger.id plaintext "$sealed.stranger"
    expect "card made by $maker, $opener takes a changed card" refused interop "$opener" \
      card-seal "card.$maker/changed" "card.$maker/id" plaintext "$sealed.changed"
  done
done
for file in card id; do
  same "card $file" "card.go/$file" "card.rust/$file"
done
# The Python binding and the tool open no identity cards yet.
if ! grep -q identity_card_open "$here/python/nemb/"*.py; then
  echo "cards: not opened through the Python binding, which has no identity_card_open"
fi
if ! "$NEMB_CLI" encrypt --help 2>&1 | grep -q -e '--to'; then
  echo "cards: not opened through the tool, whose encrypt takes no --to CARD"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
