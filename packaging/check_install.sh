#!/bin/sh
# Installs the build tree into a fresh temporary prefix and builds and runs the consumer program
# against it as an application would: through pkg-config (shared, then static) and through
# find_package(nemb) (nemb::nemb and nemb::nemb_static).
#
# Usage: check_install.sh BUILD_DIR WORK_DIR CMAKE C_COMPILER "C_FLAGS" "EXE_LINKER_FLAGS"
set -eu
build=$1
work=$2
cmake=$3
cc=$4
cflags=$5
ldflags=$6
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

pc=$(find "$prefix" -name nemb.pc)
test -n "$pc" || { echo "no nemb.pc installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
for f in "$prefix/include/nemb.h" "$libdir/libnemb.a" "$libdir/libnemb.so" "$libdir/libnemb.so.0" \
  "$libdir/cmake/nemb/nemb-config.cmake" "$libdir/cmake/nemb/nemb-config-version.cmake"; do
  test -e "$f" || { echo "not installed: $f"; exit 1; }
done
test "$(readlink "$libdir/libnemb.so")" = libnemb.so.0
test -f "$(dirname "$libdir/libnemb.so.0")/$(readlink "$libdir/libnemb.so.0")"

test -s "$prefix/share/doc/nemb/guide.md" || { echo "the guide is not installed"; exit 1; }
# The Python package, where the system's python3 looks for packages under the prefix.
test -n "$(find "$prefix/lib" -path '*/dist-packages/nemb/__init__.py')" ||
  { echo "the Python package is not installed"; exit 1; }

export PKG_CONFIG_PATH="$(dirname "$pc")"
# A caller's compiler gets the header's folder and nothing else: no definition of a dependency's.
for flags in "$(pkg-config --cflags nemb)" "$(pkg-config --static --cflags nemb)"; do
  case " $flags" in
    *" -D"*) echo "pkg-config --cflags nemb passes a definition on: $flags"; exit 1 ;;
  esac
done
# shellcheck disable=SC2086 # the flags are lists of words
"$cc" $cflags -o "$work/pc_consumer" "$here/consumer/consumer.c" $(pkg-config --cflags nemb) \
  $ldflags $(pkg-config --libs nemb)
LD_LIBRARY_PATH=$libdir "$work/pc_consumer"

# Static linking: libnemb.a in place of -lnemb, with everything pkg-config --static adds.
static_libs=$(pkg-config --static --libs nemb | sed 's/-lnemb\b//')
# shellcheck disable=SC2086
"$cc" $cflags -o "$work/pc_consumer_static" "$here/consumer/consumer.c" \
  $(pkg-config --cflags nemb) $ldflags "$libdir/libnemb.a" $static_libs
"$work/pc_consumer_static"

"$cmake" -S "$here/consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >"$work/configure.log"
"$cmake" --build "$work/consumer-build" >"$work/build.log"
"$work/consumer-build/consumer"
"$work/consumer-build/consumer_static"
# The command-line tool, when built, runs from the installed tree and finds the library there;
# its manual page and bash completion are installed with it.
if [ -e "$prefix/bin/nemb" ]; then
  env -u LD_LIBRARY_PATH "$prefix/bin/nemb" --version
  for f in "$prefix/share/man/man1/nemb.1" "$prefix/share/bash-completion/completions/nemb"; do
    test -s "$f" || { echo "not installed with the tool: $f"; exit 1; }
  done
  grep -q '^\.TH NEMB 1' "$prefix/share/man/man1/nemb.1"
  # The page names the guide where it was installed.
  grep -q 'share/doc/nemb/guide\.md' "$prefix/share/man/man1/nemb.1"
  grep -q 'complete -o filenames -F _nemb nemb' "$prefix/share/bash-completion/completions/nemb"
fi
echo "install check ok"
