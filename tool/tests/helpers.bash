# shellcheck shell=bash
# Functions for the transcripts of the tool's tests (*.case), sourced by transcript.py into each
# case's session before its first command: how a case computes what the definitions give, changes
# a file, and drives a terminal.

# recipient_fingerprint ARMOR and device_id KEY print the fingerprint of a recipient public key and
# of a signature public key (raw or armored), as the definitions give them: SHA-256 of a label and
# the key's bytes, 64 hex digits in groups of four.
recipient_fingerprint() {
  { printf 'NEMB/1.0 recipient fingerprint'; unarmored "$1"; } | grouped
}
device_id() {
  { printf 'NEMB/0.6 device id'; unarmored "$1"; } | grouped
}
# armor_checksum FILE prints the checksum of the armor of a signature, an answer or a challenge
# as the definition gives it: SHA-256 of its label and the armored bytes, grouped the same way.
armor_checksum() {
  { printf 'NEMB/1.0 armor checksum'; unarmored "$1"; } | grouped
}
# armored HEADER FILE prints the checked armor of a file's bytes as the definition gives it: the
# header and the checksum (the fingerprint of a key, else the armor checksum) on the first line,
# then the Base64 in lines of 64 characters.
armored() {
  local checksum
  case $1 in
    nemb-public-key:) checksum=$(recipient_fingerprint "$2") ;;
    nemb-signature-key:) checksum=$(device_id "$2") ;;
    *) checksum=$(armor_checksum "$2") ;;
  esac
  echo "$1 $checksum"
  base64 -w 64 "$2"
}
# unarmored FILE prints the bytes that armor holds (the Base64 after its first line, decoded), or
# the file as it is when it is not armor.
unarmored() {
  local data
  data=$(mktemp)
  cat "$1" >"$data"
  if [ "$(head -c 5 "$data" | tr -d '\0')" = nemb- ]; then
    tail -n +2 "$data" | base64 -d
  else
    cat "$data"
  fi
  rm -f "$data"
}
grouped() {
  sha256sum | cut -c 1-64 | sed 's/..../& /g; s/ $//'
}

# hex_of FILE prints the file's bytes in lower-case hex, on one line.
hex_of() {
  od -An -tx1 -v "$1" | tr -d ' \n'
  echo
}

# flip_byte FILE OFFSET adds one to a byte of a file, in place.
flip_byte() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  # shellcheck disable=SC2059 # the format is the byte's octal escape
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# zero_x25519 ARMOR prints the armored key with its X25519 part (the last 32 bytes) set to zero:
# a key that decodes but that no one can use.
zero_x25519() {
  echo 'nemb-public-key:'
  { unarmored "$1" | head -c 1184; head -c 32 /dev/zero; } | base64 -w 64
}

# on_terminal COMMAND... runs the command with a pseudo-terminal made by script(1) as its standard
# input, output and error, prints what the terminal showed and returns the command's exit status.
# The terminal's lines are printed with Unix line ends and without the blanks that end a prompt.
on_terminal() {
  local status=0
  script -qec "$(printf '%q ' "$@")" /dev/null </dev/null >screen 2>&1 || status=$?
  shown
  return "$status"
}

# typing ANSWER... -- COMMAND... runs the command on a pseudo-terminal and types each answer once
# its prompt has appeared (the N-th answer after the N-th "passphrase" on the screen), so that the
# terminal is already silent when it arrives; prints what the terminal showed and returns the
# command's exit status.
typing() {
  local answers=()
  while [ "$1" != -- ]; do
    answers+=("$1")
    shift
  done
  shift
  rm -f keys.fifo
  mkfifo keys.fifo
  script -qec "$(printf '%q ' "$@")" /dev/null <keys.fifo >screen 2>&1 &
  local pid=$!
  exec 4>keys.fifo
  local prompts=0 answer
  for answer in "${answers[@]}"; do
    prompts=$((prompts + 1))
    await_prompts "$prompts"
    printf '%s\n' "$answer" >&4
  done
  # script(1) sleeps a quarter of a second when its input ends while the terminal still holds
  # unread input, so the input stays open until the command has ended (or ten seconds passed).
  await_exit "$pid"
  exec 4>&-
  local status=0
  wait "$pid" || status=$?
  shown
  return "$status"
}

# await_exit PID waits up to ten seconds until the background process PID has ended.
await_exit() {
  local _ state
  for _ in $(seq 1000); do
    read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" || return 0
    [ "$state" = Z ] && return 0
    sleep 0.01
  done
}

# shown prints what the terminal showed, from ./screen.
shown() {
  tr -d '\r' <screen | sed 's/[[:blank:]]*$//'
}

# await_prompts N waits up to ten seconds until ./screen shows N passphrase prompts.
await_prompts() {
  local _
  for _ in $(seq 1000); do
    [ "$(grep -o 'assphrase' screen 2>/dev/null | wc -l)" -ge "$1" ] && return 0
    sleep 0.01
  done
  return 1
}

# interrupted COMMAND... runs the command on a pseudo-terminal, sends it SIGTERM at its first
# passphrase prompt, prints what the terminal showed and returns the exit status of script(1).
interrupted() {
  rm -f keys.fifo
  mkfifo keys.fifo
  script -qec "$(printf '%q ' "$@")" /dev/null <keys.fifo >screen 2>&1 &
  local pid=$!
  exec 4>keys.fifo
  await_prompts 1
  local tool
  tool=$(ps -o pid= --ppid "$pid" | tr -d ' ')
  [ -n "$tool" ] && kill -TERM "$tool"
  exec 4>&-
  local status=0
  wait "$pid" || status=$?
  shown
  return "$status"
}

# unprivileged COMMAND... runs the command without root's power to write where file permissions
# forbid it (the capability CAP_DAC_OVERRIDE), so that a folder without write permission refuses
# it even when the tests run as root; for any other user it runs the command as it is.
unprivileged() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --bounding-set -dac_override -- "$@"
  else
    "$@"
  fi
}
