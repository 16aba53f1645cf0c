#!/bin/sh
# A signed container made through each front end (the Go, Rust and Python bindings and the nemb
# tool) decrypts, and its sender verifies, through each of them; and each refuses a container
# signed by another sender than the one it expects.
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

# The Go and Rust helpers: the examples named sealfile.
(cd "$here/go" && "$NEMB_GO" build -o "$work/go-sealfile" ./examples/sealfile)
"$NEMB_CARGO" build --quiet --offline --locked --manifest-path "$here/rust/Cargo.toml" \
  --example sealfile
rust_sealfile=$CARGO_TARGET_DIR/debug/examples/sealfile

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
"$NEMB_CLI" identity public -o sender.sigkey sender.seed >/dev/null
"$NEMB_CLI" identity public -o stranger.sigkey stranger.seed >/dev/null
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
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
