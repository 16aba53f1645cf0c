#!/usr/bin/env bash
# The bash completion of nemb: at the first word it offers exactly the commands of `nemb --help`,
# then the subcommands of identity, challenge and checkpoint, then the options of the command's
# own help, and file names elsewhere.
#
# Usage: completion_test.sh COMPLETION_SCRIPT
source "$(dirname "$0")/common.sh"
# shellcheck source=/dev/null
source "$1"
PATH=$(dirname "$NEMB"):$PATH

# offers WORD...: what the completion offers for the last word, sorted, one per line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _nemb
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# The commands and subcommands of the overview: its indented lines, first words and second words.
"$NEMB" --help | grep -E '^  [a-z]+( [a-z]+)? {2,}' >overview
expected=$({ awk '{print $1}' overview; echo --help; echo --version; } | sort -u)
[ "$(offers nemb '')" = "$expected" ] || die "commands: $(offers nemb '' | tr '\n' ' ')"
pass
for command in identity challenge checkpoint; do
  want=$(awk -v c="$command" '$1 == c {print $2}' overview | sort)
  [ "$(offers nemb "$command" '')" = "$want" ] || die "$command: $(offers nemb "$command" '')"
  pass
done
[ "$(offers nemb de)" = decrypt ] || die "prefix: $(offers nemb de)"
pass

# Options come from each command's help: the long ones for "--", all for "-".
[ "$(offers nemb passwd --new)" = "--new-passphrase-fd
--new-passphrase-file" ] || die "passwd: $(offers nemb passwd --new)"
pass
offers nemb encrypt -- >options
for option in --recipient --recipients-file --expect-fingerprint --quiet --sign-with --output; do
  grep -qx -- "$option" options || die "encrypt: $option missing from $(tr '\n' ' ' <options)"
done
pass
offers nemb challenge answer - >options
grep -qx -- -i options || die "challenge answer: no -i in $(tr '\n' ' ' <options)"
pass
[ -z "$(offers nemb encrypt --label '')" ] || die "a label is free text"
pass

# File names everywhere else.
: >alice.pub
: >alice.key
[ "$(offers nemb encrypt -r al)" = "alice.key
alice.pub" ] || die "files: $(offers nemb encrypt -r al)"
pass

finish
