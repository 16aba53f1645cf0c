#!/usr/bin/env bash
# Builds the Python binding's wheel (pure Python: py3-none-any) offline, with Debian's python3 and
# its setuptools and wheel packages (python3-setuptools, python3-wheel), into OUT_DIR.
# Usage: scripts/wheel.sh [OUT_DIR]   (default build/wheel)
# Install it with `pip install --no-index OUT_DIR/nemb-*.whl`; the package loads the system's
# libnemb.so.0 (the Debian package libnemb0, or `cmake --install`), or the file NEMB_LIBRARY names.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$here/build/wheel}" && cd "${1:-$here/build/wheel}" && pwd)
python=${NEMB_WHEEL_PYTHON:-/usr/bin/python3}

# setuptools writes its build folders beside the project: build from a copy, not from the tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/bindings/python/pyproject.toml" "$here/bindings/python/README.md" "$work/"
mkdir "$work/nemb"
cp "$here"/bindings/python/nemb/*.py "$work/nemb/"
rm -f "$out"/nemb-*.whl
"$python" -m pip wheel --quiet --no-index --no-build-isolation --no-deps --wheel-dir "$out" \
  "$work"
ls "$out"/nemb-*-py3-none-any.whl
