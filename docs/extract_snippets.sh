#!/bin/sh
# Writes the code blocks of one language from a Markdown file into one source file, in their
# order, each preceded by a comment with its line number in the Markdown file. For C the file
# begins with an include of HEADER: the declarations the blocks must match.
#
# Usage: extract_snippets.sh LANGUAGE MARKDOWN OUTPUT [HEADER]
set -eu
language=$1
markdown=$2
output=$3
header=${4:-}
if [ "$language" = c ]; then
  open='/*'
  close=' */'
else
  open='#'
  close=''
fi
{
  if [ -n "$header" ]; then
    printf '#include "%s"\n' "$header"
  fi
  awk -v fence="\`\`\`$language" -v opening="$open" -v closing="$close" '
    $0 == fence { inside = 1; printf "%s %s:%d%s\n", opening, FILENAME, NR + 1, closing; next }
    inside && $0 == "```" { inside = 0; next }
    inside { print }
  ' "$markdown"
} >"$output.tmp"
mv "$output.tmp" "$output"
