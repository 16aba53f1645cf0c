#!/bin/sh
# Runs the binding's tests with the first Python that has pytest (Debian's python3-pytest installs
# it for /usr/bin/python3); exits with 77, which CTest counts as skipped, when there is none.
here=$(cd "$(dirname "$0")" && pwd)
for python in /usr/bin/python3 python3; do
  if "$python" -c 'import pytest' 2>/dev/null; then
    exec "$python" -m pytest -q -p no:cacheprovider "$here"
  fi
done
echo "no Python with pytest found (Debian package python3-pytest)"
exit 77
