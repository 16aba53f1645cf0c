#!/bin/sh
# Builds the Python binding's wheel with scripts/wheel.sh, installs it with pip from the file alone
# (--no-index) into a fresh folder, and imports it as an application would: finding the library by
# its SONAME on the system's search path, and through NEMB_LIBRARY.
#
# Usage: check_wheel.sh WORK_DIR LIBRARY   (LIBRARY: this build's libnemb.so.0)
set -eu
work=$1
library=$2
here=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3

rm -rf "$work"
mkdir -p "$work"
wheel=$(bash "$here/scripts/wheel.sh" "$work/dist")
case $wheel in
  */nemb-*-py3-none-any.whl) ;;
  *) echo "not a pure-Python wheel: $wheel"; exit 1 ;;
esac
"$python" -m pip install --quiet --root-user-action=ignore --no-index --no-deps --target "$work/site" "$wheel"
grep -qx 'Root-Is-Purelib: true' "$work"/site/nemb-*.dist-info/WHEEL
test ! -e "$work/site/tests"

probe='import nemb; print(nemb.version(), nemb.__version__, nemb.RECIPIENT_PUBLIC_KEY_BYTES)'
# By its SONAME, from the loader's search path (here LD_LIBRARY_PATH stands for /usr/lib).
got=$(cd "$work" && env -u NEMB_LIBRARY PYTHONPATH="$work/site" \
  LD_LIBRARY_PATH="$(dirname "$library")" "$python" -c "$probe")
test "$got" = "0.9.1 0.9.1 1216" || { echo "by SONAME: $got"; exit 1; }
# Through NEMB_LIBRARY, with nothing on the search path.
got=$(cd "$work" && env -u LD_LIBRARY_PATH PYTHONPATH="$work/site" NEMB_LIBRARY="$library" \
  "$python" -c "$probe")
test "$got" = "0.9.1 0.9.1 1216" || { echo "through NEMB_LIBRARY: $got"; exit 1; }
# A NEMB_LIBRARY that names nothing is an ImportError that says so.
if (cd "$work" && PYTHONPATH="$work/site" NEMB_LIBRARY="$work/none.so" "$python" -c 'import nemb' \
  2>"$work/missing.err"); then
  echo "imported without a library"; exit 1
fi
grep -q "NEMB_LIBRARY=$work/none.so" "$work/missing.err"
echo "wheel check ok"
