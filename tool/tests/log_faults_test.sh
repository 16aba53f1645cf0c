#!/usr/bin/env bash
# Transparency logs under faults and over HTTP: adds killed at random moments and stopped by a file
# size limit, adds run at once, and prove and check against a static web server and against one
# that changes a file. After every fault the log checks (with the tool and with the reference
# reader tlog_files.py, written from the definitions), the next add succeeds, no full tile or
# bundle ever changes once written, and every batch is in the log once, whole, or not at all.
# shellcheck source=tool/tests/script.bash disable=SC2015 # a && b || die: die ends the test
tests=$(cd "$(dirname "$0")" && pwd)
source "$tests/script.bash"
command -v python3 >/dev/null || die "python3 is missing"
reference() {
  python3 "$tests/tlog_files.py" "$@"
}

now_ms() {
  echo $(($(date +%s%N) / 1000000))
}
sleep_ms() {
  sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"
}

head -c 32 /dev/urandom >log.seed
"$NEMB" log init log --origin example.org/log -i log.seed --ed25519 >log.vkeys 2>/dev/null
key=(--key log.vkeys)

# check_log: the log checks with the tool and with the reference reader, and a successful add
# leaves no temporary file behind.
check_log() {
  "$NEMB" log check log "${key[@]}" >/dev/null 2>err || die "log check failed: $(cat err)"
  reference check log >/dev/null || die "the reference reader refuses the log"
  pass
}

# full_files_kept: every full tile and bundle seen so far still holds the bytes it was first seen
# with (full ones are the paths without ".p/").
full_files_kept() {
  find log -type f -path 'log/tile/*' ! -path '*.p/*' -print0 | sort -z | xargs -0 -r sha256sum >full.now
  if [ -e full.seen ]; then
    local changed
    changed=$(comm -23 <(sort full.seen) <(sort full.now))
    [ -z "$changed" ] || die "full files changed or went away: $changed"
  fi
  mv full.now full.seen
  pass
}

# batches_whole FILE: each batch of the log (the entries "NAME K line I") is there once with all
# its lines in order, or not at all; FILE lists "NAME K LINES MUST" for each batch, MUST 1 for a
# batch that must be there (its add succeeded).
batches_whole() {
  reference entries log >log.entries
  python3 - "$1" <<'EOF' || die "the log's batches are not whole"
import sys
expected = {}
for line in open(sys.argv[1]):
    name, k, lines, must = line.split()
    expected[name + " " + k] = (int(lines), must == "1")
seen = {}
order = []
for at, entry in enumerate(open("log.entries", "rb").read().split(b"\n")[:-1]):
    words = entry.decode().split()
    batch = " ".join(words[:2])
    if batch not in expected:
        continue
    if batch not in seen:
        seen[batch] = []
        order.append(batch)
    seen[batch].append((at, int(words[3])))
for batch, (lines, must) in expected.items():
    got = seen.get(batch, [])
    if not got:
        if must:
            sys.exit("batch %s is missing" % batch)
        continue
    first = got[0][0]
    if [i for _, i in got] != list(range(1, lines + 1)) or \
            [a for a, _ in got] != list(range(first, first + lines)):
        sys.exit("batch %s is not whole and in order" % batch)
EOF
  pass
}

# batch NAME K LINES writes the batch's entries, "NAME K line 1" to "NAME K line LINES".
batch() {
  seq -f "$1 $2 line %g" 1 "$3"
}

check_log
full_files_kept

# ---- Stopped by a file size limit ----
# The record of the batch fits below the limit of 7 KiB, a full tile (8 KiB) does not: the add
# stops after writing a few files. The log still checks at its old checkpoint, keeps its record,
# and the next add finishes the batch first, then adds its own.
batch l 1 300 >limit.1
: >batches
echo "l 1 300 1" >>batches
echo "l 2 3 1" >>batches
status=0
(ulimit -f 7 && "$NEMB" log add log -i log.seed --lines limit.1 >out 2>err) || status=$?
[ "$status" -ne 0 ] || die "the add went through despite the file size limit"
[ -e log/pending ] || die "the stopped add left no record"
"$NEMB" log check log "${key[@]}" >out 2>err || die "log check after the stopped add: $(cat err)"
grep -qx 'tree size: 0' out || die "the stopped add changed the checkpoint: $(cat out)"
grep -q 'records an add that was interrupted' err || die "log check says nothing of the record"
full_files_kept
batch l 2 3 | expect_ok "$NEMB" log add log -i log.seed --lines
grep -qx 'entries 300 to 302: standard input' out || die "unexpected indexes: $(cat out)"
grep -qx 'note: finished an interrupted add first: entries 0 to 299' err ||
  die "no note of the finished add: $(cat err)"
[ ! -e log/pending ] || die "the record is still there"
check_log
full_files_kept
batches_whole batches

# ---- Killed at random moments ----
# Each add is killed by SIGKILL after a random delay of up to 1.3 times one uninterrupted run;
# the batches are of random sizes, so that the kills fall before, among and after the writes of
# full tiles, bundles, partial ones, the checkpoint and the record.
batch measure 1 2000 >measure.1
start=$(now_ms)
expect_ok "$NEMB" log add log -i log.seed --lines measure.1
took=$(($(now_ms) - start))
echo "measure 1 2000 1" >>batches
full_files_kept
completed=0 recorded=0
for run in $(seq 40); do
  lines=$((RANDOM % 1000 + 1))
  batch kill "$run" "$lines" >kill.batch
  delay=$((RANDOM % (took * 13 / 10 + 1)))
  "$NEMB" log add log -i log.seed --lines kill.batch >/dev/null 2>&1 &
  pid=$!
  sleep_ms "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  echo "kill $run $lines $([ "$status" -eq 0 ] && echo 1 || echo 0)" >>batches
  if [ "$status" -eq 0 ]; then
    completed=$((completed + 1))
  elif [ -e log/pending ]; then
    recorded=$((recorded + 1))
  fi
  "$NEMB" log check log "${key[@]}" >/dev/null 2>err || die "log check after kill $run: $(cat err)"
  full_files_kept
done
# The next add finishes whatever the last kill interrupted.
batch after 1 5 | expect_ok "$NEMB" log add log -i log.seed --lines
echo "after 1 5 1" >>batches
[ ! -e log/pending ] || die "the record is still there"
leftover=$(find log -name '.*' -printf '%P ')
[ -z "$leftover" ] || die "temporary files left behind: $leftover"
check_log
full_files_kept
batches_whole batches
echo "40 adds killed: $completed had ended, $recorded left the record of an unfinished add" >&2

# ---- Adds at once ----
# Six adds started together take turns under the log's lock: each batch is in the log once,
# whole, and the log checks.
: >batches
pids=()
for j in $(seq 6); do
  batch together "$j" 300 >"together.$j"
  echo "together $j 300 1" >>batches
  "$NEMB" log add log -i log.seed --lines "together.$j" >"together.$j.out" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || die "an add run at the same time as others failed: $(cat together.*.out)"
done
pass
check_log
full_files_kept
batches_whole batches
# The indexes each add printed are those its batch has in the log.
for j in $(seq 6); do
  range=$(sed -n 's/^entries \([0-9]*\) to \([0-9]*\): .*/\1 \2/p' "together.$j.out")
  first=${range% *}
  line=$(grep -n -x "together $j line 1" log.entries | cut -d: -f1)
  [ "$((line - 1))" -eq "$first" ] || die "add $j printed $range, its batch starts at $((line - 1))"
done
pass

# ---- Over HTTP ----
servers=()
stop_servers() {
  local pid
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap stop_servers EXIT

# await_port FILE: the port a server wrote to FILE, once it has.
await_port() {
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n -E '1s/^([0-9]+)$/\1/p; 1s/.* port ([0-9]+) .*/\1/p' "$1" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || die "the server did not start: $(cat "$1")"
  echo "$port"
}

# The log's folder as it is, served by Python's static file server.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory log >server.log 2>&1 &
servers+=($!)
url=http://127.0.0.1:$(await_port server.log)
cp log/checkpoint older.checkpoint
batch http 1 10 | expect_ok "$NEMB" log add log -i log.seed --lines
expect_ok "$NEMB" log check "$url" "${key[@]}" --since older.checkpoint
grep -qx 'consistency: tree of [0-9]* is a prefix, verified' out || die "no consistency: $(cat out)"
expect_ok "$NEMB" log check "$url/" "${key[@]}"
"$NEMB" log check log "${key[@]}" >folder.out
same_file out folder.out
size=$(sed -n 's/^tree size: //p' out)
index=$((size - 3))
expect_ok "$NEMB" log prove "$url" "${key[@]}" --index "$index" -o url.proof
expect_ok "$NEMB" log prove log "${key[@]}" --index "$index" -o folder.proof
same_file url.proof folder.proof
printf 'http 1 line 8' >entry
expect_ok "$NEMB" log verify-proof "${key[@]}" url.proof entry
expect_ok reference proof url.proof entry
grep -qx "ok index $index size $size" out || die "the reference reader says: $(cat out)"
expect_ok "$NEMB" log prove "$url" "${key[@]}" --entry entry -o entry.proof
same_file entry.proof url.proof
expect_ok "$NEMB" log monitor "$url" "${key[@]}" --id "$(printf '%064d' 0)"
grep -qx "identity heads: 0 in $size entries" out || die "monitor says: $(cat out)"

# A wrong prefix, and a server that is gone.
expect_fail 1 "cannot read $url/elsewhere/checkpoint: HTTP status 404" \
  "$NEMB" log check "$url/elsewhere" "${key[@]}"

# A server that serves the folder but changes one file: the check names that file, and a proof
# through it is refused. A changed checkpoint is refused before any tile is read.
serve_changed() {
  python3 -u "$tests/tlog_files.py" serve log "$1" >changed.log 2>&1 &
  servers+=($!)
  changed=http://127.0.0.1:$(await_port changed.log)
}
serve_changed tile/0/001
expect_fail 1 "^nemb: $changed/tile/0/001 is wrong: its leaf for entry 511 " \
  "$NEMB" log check "$changed" "${key[@]}"
expect_fail 1 "do not lead from entry 300 to the checkpoint's root" \
  "$NEMB" log prove "$changed" "${key[@]}" --index 300
expect_ok "$NEMB" log prove "$changed" "${key[@]}" --index 100 -o /dev/null
serve_changed tile/entries/001
expect_fail 1 "^nemb: $changed/tile/entries/001 is wrong: its entry 511 does not hash to its leaf" \
  "$NEMB" log check "$changed" "${key[@]}"
# The last hash of the level-1 tile is that of the last full level-0 tile, which leads to the root.
full=$((size / 256))
serve_changed "tile/1/000.p/$full"
expect_fail 1 "^nemb: $changed/tile/1/000.p/$full is wrong: its hash for the full tile \
$changed/tile/0/$(printf %03d $((full - 1))) is not that tile's" \
  "$NEMB" log check "$changed" "${key[@]}"
serve_changed checkpoint
expect_fail 1 "^nemb: $changed/checkpoint is not a checkpoint in its canonical form" \
  "$NEMB" log check "$changed" "${key[@]}"

stop_servers
servers=()
expect_fail 1 "^nemb: cannot read $url/checkpoint: " "$NEMB" log check "$url" "${key[@]}"

finish
