#!/bin/sh
# Installs the Debian packages that scripts/debs.sh built into the real system, checks that a C
# program, the tool and the Python module work from the system's paths alone, and removes the
# packages again. It changes the system, so it runs only as root with CI=true or
# NEMB_INSTALL_DEBS=1 (otherwise it exits 77, a skip); packages of these names that were
# installed before are refused (in CI, removed first).
#
# Usage: check_debs.sh DEBS_DIR WORK_DIR
set -eu
if [ "$(id -u)" -ne 0 ] || { [ "${CI:-}" != true ] && [ "${NEMB_INSTALL_DEBS:-}" != 1 ]; }; then
  echo "skipped: installs into the system; runs as root with CI=true or NEMB_INSTALL_DEBS=1"
  exit 77
fi
debs=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
packages="libnemb0 libnemb-dev nemb python3-nemb"

ls "$debs"/libnemb0_*.deb >/dev/null 2>&1 || { echo "no packages in $debs: run scripts/debs.sh"; exit 1; }
for p in $packages; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # In CI a run that was stopped midway can leave them behind; elsewhere they are the user's.
    if [ "${CI:-}" != true ]; then
      echo "$p is installed already; this check installs and removes it itself"
      exit 1
    fi
    echo "removing $p, left installed by an earlier run"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$p" >/dev/null
  fi
done

rm -rf "$work"
mkdir -p "$work"
trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $packages >"$work/purge.log" 2>&1' EXIT
debfiles=
for p in $packages; do
  debfiles="$debfiles $(ls "$debs/${p}"_*.deb)"
done
# shellcheck disable=SC2086 # a list of files
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $debfiles \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

# From here on, only what the packages installed: no build tree, no variables pointing into one.
clean="env -u LD_LIBRARY_PATH -u NEMB_LIBRARY -u PYTHONPATH -u PKG_CONFIG_PATH -u CMAKE_PREFIX_PATH"
cd "$work"
# shellcheck disable=SC2046 # pkg-config gives lists of words
$clean cc -o consumer "$here/consumer/consumer.c" $(pkg-config --cflags --libs nemb)
$clean ./consumer
$clean cmake -S "$here/consumer" -B consumer-build >configure.log
$clean cmake --build consumer-build >build.log
$clean ./consumer-build/consumer
$clean ./consumer-build/consumer_static
# The system's Python (a python3 earlier on PATH, such as pyenv's, does not look in dist-packages).
python=/usr/bin/python3
case "$($clean nemb --version)" in
  *"$($clean $python -c 'import nemb; print(nemb.version())')"*) ;;
  *) echo "nemb --version and the Python module disagree"; exit 1 ;;
esac
$clean nemb keygen --help >/dev/null
test -s /usr/share/man/man1/nemb.1.gz
test -s /usr/share/bash-completion/completions/nemb
test -s /usr/share/doc/nemb/guide.md
$clean $python -c 'import nemb; key = nemb.SecretKey.open(bytes(32)); print(len(key.public_key()))' |
  grep -qx 1216
# The library is found by its SONAME: the packages installed nothing else under that name.
test "$(dpkg -S libnemb.so.0 | cut -d: -f1 | sort -u)" = libnemb0
echo "debs check ok"
