#!/usr/bin/env bash
# Peak memory where the tool looks at a whole large file: nemb inspect, which has the library read
# the header and every chunk head with pread, and a decryption that fails at the end (a container
# cut short), which the library names from its own reading. The peak resident set stays under
# 32 MiB whatever the size, where a mapping of the file would bring all of it in. The bounds need
# a build without sanitizers: under AddressSanitizer the commands still run, the bounds do not.
# shellcheck source=tool/tests/script.bash disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/script.bash"

# peak_kib COMMAND...: runs a command (which may fail) and prints the largest resident set it
# reached, in KiB; its standard error is in ./err.
peak_kib() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=open("err", "w"))
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}

bounded=1
if ldd "$NEMB" | grep libasan >/dev/null; then
  bounded=0
  echo "SKIP: an AddressSanitizer build; the peaks are printed, not bounded" >&2
fi
# at_most KIB WHAT: the last peak stays under the bound (in a build without sanitizers).
at_most() {
  echo "$2: peak $peak KiB" >&2
  [ "$bounded" -eq 0 ] || [ "$peak" -lt "$1" ] || die "$2 peaked at $peak KiB"
  pass
}

head -c 32 /dev/urandom >key.seed
"$NEMB" public key.seed >key.pub

# A real container of 256 MiB (zeros are cheap to make and encrypt like anything else), cut short
# by its last bytes: the decryption reads it all in constant memory and fails at the end, saying
# how many whole chunks it found.
head -c 268435456 /dev/zero | "$NEMB" encrypt -r key.pub -o real.nemb
truncate -s -100 real.nemb
peak=$(peak_kib "$NEMB" decrypt -i key.seed -o real.out real.nemb)
grep -q '^nemb: cannot decrypt real.nemb: the container is cut short inside its payload, after 4095 whole chunks$' err ||
  die "decrypt of a container cut short: $(cat err)"
absent real.out
at_most 32768 "decrypt of 256 MiB cut short"
peak=$(peak_kib "$NEMB" inspect real.nemb)
at_most 32768 "inspect of 256 MiB"

# A generated container of 4 GiB: the header of a real one, then chunk heads every 65557 bytes
# with holes between them (inspect reads only the heads), so that the file costs a few blocks a
# chunk on disk and a moment to write.
"$NEMB" encrypt -r key.pub -o small.nemb key.pub
header=$("$NEMB" inspect small.nemb | sed -n 's/^  header: \([0-9]*\) bytes$/\1/p')
head -c $((header + 16)) small.nemb >generated.nemb
python3 - generated.nemb $((header + 16)) 65536 <<'EOF'
import sys
path, offset, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, 'r+b') as f:
    for i in range(count):
        f.seek(offset + i * 65557)
        f.write(b'\x01\x00\x01\x00\x10')
    f.seek(offset + count * 65557)
    f.write(b'\x02\x00\x00\x00\x11' + bytes(17))
EOF
peak=$(peak_kib "$NEMB" inspect generated.nemb)
"$NEMB" inspect generated.nemb >out
grep -q 'payload: .* in 65537 chunks, 4294967297 bytes of plaintext' out ||
  die "inspect of the generated container: $(cat out)"
at_most 32768 "inspect of 4 GiB"

finish
