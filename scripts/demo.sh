#!/usr/bin/env bash
# Builds the release library and runs the C examples against the public header only. The identity
# demo and the transparency tour read the files an identity owner and a log operator publish,
# which the build writes into the sample folders.
# Usage: scripts/demo.sh   (from anywhere; installs missing Debian packages first)
# The build runs NEMB_JOBS jobs at once (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${NEMB_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0) echo "NEMB_JOBS must be a number of jobs, 1 or more: '$jobs'" >&2 && exit 2 ;;
esac
source scripts/deps.sh
nemb_install_deps

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

echo "== Recipient key pair, armor and dearmor =="
build/release/examples/keypair_roundtrip

echo
echo "== Encrypted object: two recipients, file name and label, a one-byte change =="
build/release/examples/encrypt_demo

echo
echo "== Signing identity: key file, message signature, challenge-response =="
build/release/examples/identity_sign

echo
echo "== Transparency log: signed checkpoint, inclusion and consistency proofs =="
build/release/examples/transparency_tour build/release/nemb-transparency/log-samples

echo
echo "== Identity log: three devices, a removal, a recovery and an epoch binding =="
build/release/examples/identity_demo build/release/nemb-identity/identity-samples

# ---- The nemb command-line tool (this section runs tool/tour.sh; keep other steps above) ----
echo
echo "== The nemb command-line tool: keys, two recipients, a tampered container, a signature, =="
echo "== a challenge, an identity log and a transparency checkpoint                            =="
tool/tour.sh build/release
