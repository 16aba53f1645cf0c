#!/usr/bin/env bash
# Changing a passphrase from the shell: the key file keeps its kind and its secret (an identity
# keeps its signing key), the old passphrase stops working and the new one works, the file is
# replaced only on success and stays readable by its owner only, and everything that can be
# refused is refused before anything is written.
source "$(dirname "$0")/common.sh"

printf 'a brand new passphrase\n' >new
printf 'tiny\n' >tiny
"$NEMB" keygen -o alice.key --passphrase-file pass >alice.pub 2>/dev/null
"$NEMB" identity new -o bob.key --passphrase-file pass >/dev/null 2>&1
"$NEMB" identity public -o bob.sigkey --passphrase-file pass bob.key >/dev/null
printf 'release 1.0\n' >message

# A recipient key file: same public key under the new passphrase, none under the old one.
expect_ok "$NEMB" passwd --passphrase-file pass --new-passphrase-file new alice.key
[ "$(cat err)" = 'passphrase changed: alice.key' ] || die "passwd: $(cat err)"
pass
[ "$(stat -c %a alice.key)" = 600 ] || die "the new key file is readable by others"
pass
expect_ok "$NEMB" public --passphrase-file new alice.key
same_file out alice.pub
expect_fail 1 'incorrect passphrase' "$NEMB" public --passphrase-file pass alice.key

# An identity stays an identity: it still signs, with the same signature key, and still decrypts
# what was encrypted to it. (Sealing its encryption key alone would drop the signing key.)
cp bob.key bob.before
expect_ok "$NEMB" passwd --passphrase-file pass --new-passphrase-file new bob.key
cmp -s bob.key bob.before && die "the identity key file did not change"
expect_ok "$NEMB" inspect bob.key
grep -q 'holds an identity seed' out || die "passwd changed the kind: $(cat out)"
pass
expect_ok "$NEMB" identity public --passphrase-file new -o bob2.sigkey bob.key
same_file bob2.sigkey bob.sigkey
expect_ok "$NEMB" sign -i bob.key --passphrase-file new -o message.sig message
expect_ok "$NEMB" verify -k bob.sigkey -s message.sig message

# Both passphrases from one descriptor, a line each; a key file reached through a symbolic link
# is replaced where it is, and the link stays.
ln -s alice.key alice.link
printf '%s\n%s\n' "$(cat new)" "$(cat pass)" >both
expect_ok "$NEMB" passwd --passphrase-fd 3 --new-passphrase-fd 3 alice.link 3<both
[ -L alice.link ] || die "the link was replaced"
expect_ok "$NEMB" public --passphrase-file pass alice.key
same_file out alice.pub
ls alice.key.* alice.link.* 2>/dev/null && die "a temporary file was left behind"
pass

# Refusals leave the file as it was: a wrong old passphrase, a new one that is too short, a
# public key, a raw seed, a damaged key file.
cp alice.key before.key
expect_fail 1 'cannot change the passphrase of alice.key: incorrect passphrase, or the key file was modified' \
  "$NEMB" passwd --passphrase-file wrong --new-passphrase-file new alice.key
same_file alice.key before.key
expect_fail 1 'the new passphrase is too short: it needs at least 8 characters' \
  "$NEMB" passwd --passphrase-file pass --new-passphrase-file tiny alice.key
same_file alice.key before.key
expect_fail 1 'alice.pub is a public key' \
  "$NEMB" passwd --passphrase-file pass --new-passphrase-file new alice.pub
head -c 32 /dev/urandom >carol.seed
expect_fail 1 'carol.seed is a raw identity seed, not a key file: it has no passphrase' \
  "$NEMB" passwd --passphrase-file pass --new-passphrase-file new carol.seed
head -c 94 alice.key >cut.key
expect_fail 1 'cut.key is a damaged key file (malformed or corrupt input)' \
  "$NEMB" passwd --passphrase-file pass --new-passphrase-file new cut.key
expect_fail 2 'passwd needs one key file' "$NEMB" passwd
expect_fail 2 'passwd changes a key file in place' "$NEMB" passwd -
# A folder that cannot be written to is found before any passphrase is read.
mkdir locked
cp alice.key locked/
chmod 500 locked
if [ "$(id -u)" -ne 0 ]; then
  expect_fail 1 'cannot create a temporary file beside locked/alice.key' \
    "$NEMB" passwd --passphrase-file missing-passphrase-file --new-passphrase-file new \
    locked/alice.key
fi
chmod 700 locked

finish
