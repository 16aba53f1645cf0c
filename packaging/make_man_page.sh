#!/bin/sh
# Writes the manual page nemb(1) from the tool's own help texts, so that the page and `--help`
# never disagree: the overview of `nemb --help`, then every command's `--help` in the order of
# the overview.
#
# Usage: make_man_page.sh NEMB OUTPUT DOCDIR INCLUDEDIR
# DOCDIR and INCLUDEDIR are where the guide and the header are installed, relative to the prefix.
set -eu
nemb=$1
output=$2
docdir=$3
includedir=$4

# roff_text turns help text into roff: paragraphs of unindented lines are filled, indented blocks
# (options, examples) and a heading line that opens one keep their lines. Backslashes and hyphens
# are escaped, and a line starting with a dot or an apostrophe is protected.
roff_text() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" | awk '
    function flush_block() { if (in_block) { print ".fi"; print ".RE"; in_block = 0 } }
    /^$/ { flush_block(); paragraph = 0; heading = 0; next }
    /^ / {
      if (!in_block) {
        if (!paragraph && !heading) print ".PP";
        print ".RS 2"; print ".nf"; in_block = 1
      }
      sub(/^  /, ""); print; next
    }
    {
      flush_block()
      if (!paragraph) { print ".PP"; paragraph = 1 }
      print
      if ($0 ~ /:$/) { print ".br"; paragraph = 0; heading = 1 }
    }
    END { flush_block() }'
}

# section prints a command's help: its Usage lines (the first line and its indented
# continuations) unfilled, then the rest as text.
section() {
  title=$1
  shift
  help=$("$nemb" "$@" --help)
  printf '.SS "%s"\n' "$title"
  printf '%s\n' "$help" | awk 'NR == 1 || (started && /^ /) { started = 1; print; next } { exit }' |
    sed -e 's/^Usage: //' -e 's/^       //' -e 's/\\/\\e/g' -e 's/-/\\-/g' |
    { printf '.nf\n'; cat; printf '.fi\n'; }
  printf '%s\n' "$help" | awk 'body { print; next } NR > 1 && !/^ / { body = 1; print }' |
    roff_text
}

version=$("$nemb" --version)
{
  printf '.TH NEMB 1 "" "%s" "User Commands"\n' "$version"
  printf '.SH NAME\nnemb \\- hybrid post\\-quantum encryption and signatures\n'
  printf '.SH SYNOPSIS\n.B nemb\n.I COMMAND\n[\\fIOPTIONS\\fR] [\\fIFILE\\fR]\n'
  printf '.SH DESCRIPTION\n'
  # The overview without its usage line and its closing lines about --help and exit status.
  "$nemb" --help | sed -e '1,2d' -e '/^Run `nemb COMMAND --help`/,$d' | roff_text
  printf '.SH COMMANDS\n'
  section "nemb keygen" keygen
  section "nemb public" public
  section "nemb passwd" passwd
  section "nemb identity new" identity new
  section "nemb identity public" identity public
  section "nemb identity init" identity init
  section "nemb identity enrol" identity enrol
  section "nemb identity add-device" identity add-device
  section "nemb identity remove-device" identity remove-device
  section "nemb identity recover" identity recover
  section "nemb identity show" identity show
  section "nemb identity verify" identity verify
  section "nemb inspect" inspect
  section "nemb encrypt" encrypt
  section "nemb decrypt" decrypt
  section "nemb sign" sign
  section "nemb verify" verify
  section "nemb challenge new" challenge new
  section "nemb challenge answer" challenge answer
  section "nemb challenge accept" challenge accept
  section "nemb checkpoint verify" checkpoint verify
  section "nemb log init" log init
  section "nemb log add" log add
  section "nemb log prove" log prove
  section "nemb log verify-proof" log verify-proof
  section "nemb log check" log check
  section "nemb log monitor" log monitor
  printf '.SH EXIT STATUS\n0 on success, 1 when an operation fails, 2 for a wrong command line.\n'
  printf '.SH FILES\nKey files are 95 bytes, sealed under a passphrase; keep them readable by '
  printf 'their owner only, as the commands that write them do.\n'
  printf '.PP\nA transparency log is a folder served as it is: \\fIcheckpoint\\fR, the one file that '
  printf 'changes (serve it uncached), and under \\fItile/\\fR the tiles and entry bundles, which '
  printf 'never change once written; \\fIpending\\fR records an add that has not finished.\n'
  printf '.SH SEE ALSO\nThe guide, installed as \\fI%s/guide.md\\fR under the prefix the tool is ' \
    "$docdir"
  printf 'installed in (docs/guide.md in the source tree), and the library reference in its '
  printf 'header, \\fI%s/nemb.h\\fR.\n' "$includedir"
} >"$output.tmp"
mv "$output.tmp" "$output"
