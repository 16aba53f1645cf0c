#!/usr/bin/env bash
# `nemb encrypt --to CARD --id ID` of a 1 KiB file against bench/encrypt_to_card.c, which makes
# only the two calls a sender needs (nemb_identity_card_open, then nemb_encrypt) and writes the
# container out: both timed as whole processes (wall clock from bash's EPOCHREALTIME around each
# run, output to /dev/null), taking turns run by run so that the machine's drift cancels in the
# ratio of each pair, on two cards made here with the tool: a new identity's (1 log entry, 1
# epoch) and a grown one's (10 entries, 100 epochs). Prints, for each card, the medians of the two
# and of the pair-by-pair ratio tool / reference, with the machine's cores and load.
#
# Usage: bench/tool_vs_card_open.sh [RUNS]   (default 200 pairs)
# Environment: NEMB_BENCH_DIR (the folder for the files, default $TMPDIR or /tmp), NEMB_BUILD (the
# build folder, default build/release, whose tool and reference are built here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
build=${NEMB_BUILD:-build/release}

if [ ! -x "$build/tool/nemb" ] || [ ! -x "$build/bench/nemb_encrypt_to_card" ]; then
  echo "== Building the tool and nemb_encrypt_to_card =="
  cmake --preset release >/dev/null
  cmake --build "$build" -j 2 --target nemb_cli nemb_encrypt_to_card >/dev/null
fi
nemb=$(realpath "$build/tool/nemb")
reference=$(realpath "$build/bench/nemb_encrypt_to_card")

work=$(mktemp -d "${NEMB_BENCH_DIR:-${TMPDIR:-/tmp}}/nemb-card-open.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'a passphrase for the epoch key files\n' >pass
head -c 1024 /dev/urandom >message
# Raw identity seeds need no passphrase: only the epoch key files are sealed.
for name in laptop recovery; do
  head -c 32 /dev/urandom >"$name.seed"
done
"$nemb" identity public --binary -o recovery.sigkey recovery.seed >/dev/null
"$nemb" identity init -i laptop.seed --label laptop --recovery-key recovery.sigkey -o id.log \
  --binding-out id.binding --card-out id.card --epoch-key-out epoch-0.key \
  --epoch-passphrase-file pass >init.out
id=$(sed -n 's/^identity: //p' init.out)
cp id.card new.card

# The grown card: nine more devices, the log at 10 entries, and 99 more epochs.
for i in $(seq 1 9); do
  head -c 32 /dev/urandom >"device-$i.seed"
  "$nemb" identity enrol -i "device-$i.seed" --id "$id" --label "device $i" -o request --force \
    >/dev/null
  "$nemb" identity add-device --log id.log --binding id.binding -i laptop.seed request \
    >/dev/null 2>&1
done
"$nemb" identity card --update id.card --log id.log >/dev/null
for i in $(seq 1 99); do
  "$nemb" epoch new --card id.card -i laptop.seed -o "epoch-$i.key" \
    --epoch-passphrase-file pass >/dev/null
done
cp id.card grown.card

# elapsed COMMAND... runs a command with its output thrown away and prints its wall time in
# microseconds.
elapsed() {
  local before=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local after=$EPOCHREALTIME
  echo $((${after/./} - ${before/./}))
}

echo "cores: $(nproc), load: $(cut -d ' ' -f 1-3 /proc/loadavg)"
for card in new grown; do
  for _ in 1 2 3 4 5; do # warm-up
    elapsed "$nemb" encrypt --to "$card.card" --id "$id" message >/dev/null
    elapsed "$reference" "$card.card" "$id" message >/dev/null
  done
  for _ in $(seq "$runs"); do
    echo "$(elapsed "$nemb" encrypt --to "$card.card" --id "$id" message)" \
      "$(elapsed "$reference" "$card.card" "$id" message)"
  done >"$card.times"
  python3 - "$card" "$(wc -c <"$card.card")" "$card.times" <<'EOF'
import statistics, sys
pairs = [tuple(map(int, line.split())) for line in open(sys.argv[3])]
tool = statistics.median(a for a, _ in pairs)
reference = statistics.median(b for _, b in pairs)
ratio = statistics.median(a / b for a, b in pairs)
print(f"{sys.argv[1]} card ({sys.argv[2]} bytes), {len(pairs)} pairs: tool {tool / 1e3:.2f} ms, "
      f"card open + nemb_encrypt {reference / 1e3:.2f} ms, ratio {ratio:.3f}")
EOF
done
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
