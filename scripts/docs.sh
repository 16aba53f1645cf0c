#!/usr/bin/env bash
# Generates the reference documentation with Doxygen: include/nemb.h and docs/guide.md, into
# docs/reference/html/ (or into the folder given). Fails if an export, a parameter or a result
# code is not documented.
# Usage: scripts/docs.sh [OUTPUT_FOLDER]   (from anywhere; installs missing Debian packages first)
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../docs/reference}")
cd "$(dirname "$0")/.."
if ! command -v doxygen >/dev/null; then
  source scripts/deps.sh
  nemb_install_deps
fi
mkdir -p "$out"
{
  cat docs/Doxyfile
  echo "OUTPUT_DIRECTORY = $out"
} | doxygen -
echo "Reference documentation: $out/html/index.html"
