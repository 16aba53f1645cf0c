#!/bin/sh
# Checks that the Debian symbols file of libnemb0 lists every function nemb.h exports, and no other.
# Usage: check_symbols.sh NEMB_H SYMBOLS_FILE
set -eu
exports=$(perl -0777 -pe 's{/\*.*?\*/}{}gs; s{#define NEMB_EXPORT.*}{}g' "$1" | tr '\n' ' ' |
  grep -o 'NEMB_EXPORT[^;(]*(' | grep -o 'nemb_[a-z0-9_]*' | sort)
listed=$(grep -o '^ nemb_[a-z0-9_]*@Base' "$2" | sed -e 's/^ //' -e 's/@Base$//' | sort)
if [ "$exports" != "$listed" ]; then
  echo "the symbols file and nemb.h differ (< header, > symbols file):"
  printf '%s\n' "$exports" >"${TMPDIR:-/tmp}/nemb-exports.$$"
  printf '%s\n' "$listed" | diff "${TMPDIR:-/tmp}/nemb-exports.$$" - || true
  rm -f "${TMPDIR:-/tmp}/nemb-exports.$$"
  exit 1
fi
echo "$(printf '%s\n' "$exports" | wc -l) exports listed"
