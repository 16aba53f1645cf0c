#!/usr/bin/env bash
# Builds the Debian packages libnemb0, libnemb-dev, nemb and python3-nemb with dpkg-buildpackage
# (debhelper, the files in packaging/debian) from the tracked files of the working tree, and runs
# lintian on them, which must report no error. The packages land in build/debs/.
# Usage: scripts/debs.sh   (NEMB_JOBS jobs, default: the number of processors)
# Install them with `apt-get install ./build/debs/*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${NEMB_JOBS:-$(nproc)}
version=$(sed -n '1s/^nemb (\([^)]*\)).*/\1/p' packaging/debian/changelog)
out=$PWD/build/debs
src=$out/nemb-$version

rm -rf "$out"
mkdir -p "$src"
# The tracked files as they are in the working tree, without build output or anything untracked.
git ls-files -z | xargs -0 cp --parents --no-dereference -t "$src"
cp -r packaging/debian "$src/debian"
# No tests or benchmarks (the CI runs them on its own builds); as many jobs as asked for.
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b \
  >"$out/build.log" 2>&1) || { tail -50 "$out/build.log"; exit 1; }
rm -rf "$src"
ls "$out"/*.deb
lintian --fail-on error \
  "$out"/nemb_"$version"_*.changes
