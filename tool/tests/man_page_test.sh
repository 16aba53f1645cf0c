#!/usr/bin/env bash
# The manual page written from the help texts: groff renders it without a single warning, and it
# holds the overview and every command's help, options and examples included.
#
# Usage: man_page_test.sh MAN_PAGE
source "$(dirname "$0")/common.sh"
page=$1
command -v groff >/dev/null || die "groff is missing (Debian package groff-base)"

groff -man -Tutf8 -ww -z "$page" 2>warnings || die "groff failed: $(cat warnings)"
[ ! -s warnings ] || die "groff warns: $(cat warnings)"
pass
groff -man -Tascii -P-cbou "$page" 2>/dev/null | tr -s ' ' >rendered
grep -q '^NAME' rendered && grep -q ' nemb - hybrid post-quantum encryption and signatures' rendered ||
  die "no name section: $(head -n 20 rendered)"
pass
grep -q "$("$NEMB" --version)" rendered || die "the page does not name the version"
pass

# Every command of the overview has its section, with its usage line, every option its help lists
# and its first example.
for command in keygen public passwd "identity new" "identity public" "identity verify" inspect \
  encrypt decrypt sign verify "challenge new" "challenge answer" "challenge accept" \
  "checkpoint verify"; do
  # shellcheck disable=SC2086 # the command may be two words
  "$NEMB" $command --help >help
  grep -q "^ nemb $command\$" rendered || die "no section for nemb $command"
  usage=$(head -n 1 help | sed 's/^Usage: //' | tr -s ' ')
  grep -qF -- "$usage" rendered || die "the usage of nemb $command is missing: $usage"
  for option in $(grep -oE '^ +(-[A-Za-z], )?--[a-z-]+' help | grep -oE -- '--[a-z-]+'); do
    grep -qF -- "$option" rendered || die "nemb $command: $option is missing"
  done
  example=$(sed -n '/^Examples:/{n;p;q}' help | sed 's/^ *//' | tr -s ' ')
  grep -qF -- "$example" rendered || die "nemb $command: example missing: $example"
  pass
done

finish
