#!/usr/bin/env bash
# What the tool's outputs look like on disk: the modes of new files, the mode, owner and group a
# replaced file keeps, symbolic links planted by another user, names of the longest length, the
# order of syncs, terminals named as files, and passwd on key files with other names or higher
# key-derivation costs.
# shellcheck source=tool/tests/script.bash disable=SC2015 # a && b || die: die ends the test
source "$(dirname "$0")/script.bash"
command -v script >/dev/null || die "script(1) is missing (Debian package bsdutils)"

umask 022
head -c 32 /dev/urandom >key.seed
"$NEMB" public key.seed >key.pub
printf 'hello, terminal\n' >text
head -c 1000 /dev/urandom >binary
"$NEMB" encrypt -r key.pub -o text.nemb text
"$NEMB" encrypt -r key.pub -o binary.nemb binary

# mode_is FILE MODE
mode_is() {
  [ "$(stat -c %a "$1")" = "$2" ] || die "$1 has mode $(stat -c %a "$1"), not $2"
  pass
}

# ---- New files ----
# Plaintext and secrets are the owner's alone, whatever the umask; everything else follows it.
while IFS='|' read -r mask mode command; do
  rm -f new.out
  # shellcheck disable=SC2086 # the command is several words
  (umask "$mask" && "$NEMB" $command >/dev/null 2>err) || die "$command: $(cat err)"
  mode_is new.out "$mode"
done <<'EOF'
022|600|decrypt -i key.seed -o new.out text.nemb
077|600|decrypt -i key.seed -o new.out text.nemb
022|600|keygen -o new.out --passphrase-file pass
022|600|identity new -o new.out --passphrase-file pass
022|644|encrypt -r key.pub -o new.out text
027|640|encrypt -r key.pub -o new.out text
022|644|public -o new.out key.seed
022|644|identity public -o new.out key.seed
EOF

# ---- Replaced files ----
# --force gives the new file the permissions of the one it replaces, and (where the user may)
# its owner and group: root may give a file to anyone, others only to a group of their own.
if [ "$(id -u)" -eq 0 ]; then
  owner=4242:4243
else
  owner=$(id -u):$(id -g)
fi
while IFS='|' read -r mode command; do
  printf 'old\n' >kept.out
  chown "$owner" kept.out
  chmod "$mode" kept.out
  # shellcheck disable=SC2086 # the command is several words
  "$NEMB" $command --force >/dev/null 2>err || die "$command --force: $(cat err)"
  grep -qx old kept.out && die "$command --force did not replace kept.out"
  mode_is kept.out "$mode"
  [ "$(stat -c %u:%g kept.out)" = "$owner" ] ||
    die "$command --force: kept.out belongs to $(stat -c %u:%g kept.out), not $owner"
  pass
done <<'EOF'
600|decrypt -i key.seed -o kept.out text.nemb
640|decrypt -i key.seed -o kept.out text.nemb
604|encrypt -r key.pub -o kept.out text
640|keygen -o kept.out --passphrase-file pass
EOF
# A failed decryption leaves the file it would replace as it was, mode and all.
printf 'old\n' >kept.out
chmod 640 kept.out
"$NEMB" encrypt -r key.pub -o cut.nemb binary
truncate -s -10 cut.nemb
expect_fail 1 'cut short' "$NEMB" decrypt -i key.seed -o kept.out --force cut.nemb
grep -qx old kept.out || die "a failed decryption changed kept.out"
mode_is kept.out 640

# ---- Symbolic links ----
# In a folder everyone may write to (sticky, like /tmp), another user plants a link under the
# name the victim is about to give: the tool never writes through it, with --force or without,
# and the file it points to stays as it was. The victim's own link is still followed.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  mkdir shared
  chmod 1777 shared
  printf 'the victim file\n' >victim
  setpriv --reuid=4242 --regid=4242 --clear-groups ln -s ../victim shared/out.txt
  for force in "" --force; do
    # shellcheck disable=SC2086 # an empty option is no option
    expect_fail 1 '^nemb: refusing to write through shared/out.txt: it is a symbolic link owned by another user$' \
      "$NEMB" decrypt -i key.seed -o shared/out.txt $force text.nemb
    grep -qx 'the victim file' victim || die "the victim file was replaced"
    [ -L shared/out.txt ] || die "the planted link was replaced"
    pass
  done
  expect_fail 1 'owned by another user' "$NEMB" encrypt -r key.pub -o shared/out.txt --force text
  # A link of the user's own that leads to the planted one is refused too.
  ln -s shared/out.txt chain
  expect_fail 1 '^nemb: refusing to write through chain: it leads to a symbolic link owned by another user$' \
    "$NEMB" decrypt -i key.seed -o chain --force text.nemb
  grep -qx 'the victim file' victim || die "the victim file was replaced through a chain"
  # Root's links are the system's: /dev/stdout (to /proc/self/fd/1) works for any user, into a
  # pipe of that user's.
  # shellcheck disable=SC2016 # $0 is expanded by the inner shell
  setpriv --reuid=4243 --regid=4243 --clear-groups \
    sh -c '"$0" encrypt -r key.pub -o /dev/stdout text | "$0" decrypt -i key.seed' "$NEMB" \
    >piped 2>err || die "encrypt -o /dev/stdout as user 4243: $(cat err)"
  same_file piped text
  ln -s ../victim shared/mine.txt
  expect_ok "$NEMB" decrypt -i key.seed -o shared/mine.txt --force text.nemb
  same_file victim text
  [ -L shared/mine.txt ] || die "the user's own link was replaced"
  pass
else
  echo "SKIP: the planted-link case needs root and setpriv (it makes a link as another user)" >&2
fi
# A link that points nowhere is a name that is taken.
ln -s nowhere dangling
expect_fail 1 'dangling already exists; use --force' "$NEMB" decrypt -i key.seed -o dangling text.nemb
expect_fail 1 'dangling is a symbolic link that points nowhere' \
  "$NEMB" decrypt -i key.seed -o dangling --force text.nemb
[ -L dangling ] && [ ! -e nowhere ] || die "the dangling link was followed"
pass

# ---- Long names ----
# A name of the longest length a folder allows (255 bytes) is written, and replaced, directly:
# the file has no name of its own until it takes the target's.
long=$(printf 'n%.0s' $(seq 255))
expect_ok "$NEMB" decrypt -i key.seed -o "$long" text.nemb
same_file "$long" text
expect_ok "$NEMB" encrypt -r key.pub -o "$long" --force text
expect_ok "$NEMB" decrypt -i key.seed -o long.out "$long"
same_file long.out text
for stray in .nemb-*; do
  [ ! -e "$stray" ] || die "a temporary name was left: $stray"
done
pass

# ---- Syncs ----
# The new file is synced before it takes its name and the folder after, so that a power loss
# leaves the old file or the new one, never an empty one under the name.
if command -v strace >/dev/null; then
  # LeakSanitizer cannot run under ptrace; nothing else changes.
  saved_asan_options=${ASAN_OPTIONS-}
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  rm -f synced.out
  strace -qq -f -e trace=fsync,linkat,renameat,renameat2 -o trace \
    "$NEMB" decrypt -i key.seed -o synced.out text.nemb 2>err || die "decrypt under strace: $(cat err)"
  calls=$(sed -n 's/^[0-9 ]*\(fsync\|linkat\|renameat2\?\)(.*/\1/p' trace | tr '\n' ' ')
  [ "$calls" = "fsync linkat fsync " ] || die "syncs and links: $calls -- $(cat trace)"
  pass
  strace -qq -f -e trace=fsync,linkat,renameat,renameat2 -o trace \
    "$NEMB" decrypt -i key.seed -o synced.out --force text.nemb 2>err ||
    die "decrypt --force under strace: $(cat err)"
  calls=$(sed -n 's/^[0-9 ]*\(fsync\|linkat\|renameat2\?\)(.*/\1/p' trace | tr '\n' ' ')
  [ "$calls" = "fsync linkat linkat renameat fsync " ] ||
    die "syncs and links of a replacement: $calls -- $(cat trace)"
  pass
  ASAN_OPTIONS=$saved_asan_options
else
  echo "SKIP: strace is missing; the order of syncs is not checked" >&2
fi

# ---- Terminals named as files ----
# /dev/stdout and /dev/tty on a terminal are the terminal: binary is refused as for standard
# output, and plaintext is shown only when it is text.
on_terminal() {
  script -qec "$*" /dev/null </dev/null >screen 2>&1
}
for name in /dev/stdout /dev/tty; do
  status=0
  on_terminal "$NEMB" encrypt -r key.pub -o "$name" text || status=$?
  [ "$status" -eq 1 ] && grep -q 'refusing to write binary output to a terminal' screen ||
    die "encrypt -o $name on a terminal: $status $(cat screen)"
  pass
  status=0
  on_terminal "$NEMB" identity public --binary -o "$name" key.seed || status=$?
  [ "$status" -eq 1 ] && grep -q 'refusing to write binary output to a terminal' screen ||
    die "identity public --binary -o $name on a terminal: $status $(cat screen)"
  pass
  status=0
  on_terminal "$NEMB" decrypt -i key.seed -o "$name" binary.nemb || status=$?
  [ "$status" -eq 1 ] && grep -q 'refusing to write binary plaintext to a terminal' screen ||
    die "decrypt -o $name of binary on a terminal: $status $(cat screen)"
  pass
  on_terminal "$NEMB" decrypt -i key.seed -o "$name" text.nemb || die "decrypt -o $name: $(cat screen)"
  grep -q 'hello, terminal' screen || die "decrypt -o $name on a terminal: $(cat screen)"
  pass
done
# Not on a terminal, /dev/stdout is the pipe or the file standard output is.
"$NEMB" encrypt -r key.pub -o /dev/stdout text | "$NEMB" decrypt -i key.seed >piped 2>err ||
  die "encrypt -o /dev/stdout into a pipe: $(cat err)"
same_file piped text

# ---- passwd ----
"$NEMB" keygen -o alice.key --passphrase-file pass >/dev/null 2>&1
printf 'second horse battery staple\n' >pass2
# The key file keeps its mode and its group.
chmod 640 alice.key
chown "$owner" alice.key
expect_ok "$NEMB" passwd --passphrase-file pass --new-passphrase-file pass2 alice.key
mode_is alice.key 640
[ "$(stat -c %u:%g alice.key)" = "$owner" ] || die "passwd gave alice.key to $(stat -c %u:%g alice.key)"
pass
# A key file with another name: the new file would take one name only, and the old passphrase
# would go on opening the key under the other. Refused without --force; with it, said.
ln alice.key other.key
cp alice.key before.key
expect_fail 1 '^nemb: alice.key has 1 other name (hard link): the new file would take this name only, and the old passphrase would still open the key under the others; use --force to change it here all the same$' \
  "$NEMB" passwd --passphrase-file pass2 --new-passphrase-file pass alice.key
same_file alice.key before.key
expect_ok "$NEMB" passwd --passphrase-file pass2 --new-passphrase-file pass --force alice.key
grep -qx 'note: the 1 other name (hard link) of alice.key still opens with the old passphrase' err ||
  die "passwd --force of a linked key file: $(cat err)"
pass
expect_ok "$NEMB" public --passphrase-file pass alice.key
expect_ok "$NEMB" public --passphrase-file pass2 other.key
# A key file sealed with higher Argon2id costs than this version's: the library seals the new one
# with its own, and passwd says that they were lowered. The file is made here from the format's
# definition (magic, version 2, lanes, memory and passes big-endian, salt, nonce, kind; then the
# seed sealed with ChaCha20-Poly1305 under the header, keyed by Argon2id of the passphrase).
if python3 - <<'EOF'
import ctypes, ctypes.util, os, struct, sys
argon2_name, sodium_name = ctypes.util.find_library('argon2'), ctypes.util.find_library('sodium')
if not argon2_name or not sodium_name:
    sys.exit(1)
argon2, sodium = ctypes.CDLL(argon2_name), ctypes.CDLL(sodium_name)
assert sodium.sodium_init() >= 0
passphrase = b'correct horse battery staple'
salt, nonce, seed = os.urandom(16), os.urandom(12), os.urandom(32)
header = b'NEMB-KEY' + bytes([2, 1]) + struct.pack('>II', 32768, 3) + salt + nonce + bytes([2])
key = ctypes.create_string_buffer(32)
assert argon2.argon2id_hash_raw(3, 32768, 1, passphrase, len(passphrase), salt, 16, key, 32) == 0
sealed = ctypes.create_string_buffer(48)
sealed_len = ctypes.c_ulonglong()
assert sodium.crypto_aead_chacha20poly1305_ietf_encrypt(
    sealed, ctypes.byref(sealed_len), seed, ctypes.c_ulonglong(32), header,
    ctypes.c_ulonglong(len(header)), None, nonce, key) == 0
open('strong.key', 'wb').write(header + sealed.raw)
EOF
then
  expect_ok "$NEMB" inspect strong.key
  grep -q 'sealed with Argon2id: 32768 KiB, 3 passes, 1 lane' out || die "strong.key: $(cat out)"
  expect_ok "$NEMB" passwd --passphrase-file pass --new-passphrase-file pass2 strong.key
  grep -qx 'note: strong.key was sealed with higher Argon2id costs (32768 KiB, 3 passes, 1 lane) than the new file, which has this version'"'"'s (19456 KiB, 2 passes, 1 lane)' err ||
    die "passwd of a key file with higher costs: $(cat err)"
  pass
  expect_ok "$NEMB" public --passphrase-file pass2 strong.key
  # The usual costs give no note.
  expect_ok "$NEMB" passwd --passphrase-file pass2 --new-passphrase-file pass strong.key
  grep -q 'note' err && die "a note for the usual costs: $(cat err)"
  pass
else
  echo "SKIP: libargon2 or libsodium not found by python3; the higher-costs case is not run" >&2
fi

finish
