#!/usr/bin/env bash
# bench/server/compare-builds.sh BASE_BUILD [BUILD]
# Two builds of quillaby-scores side by side in one run: each on its own copy of one seeded
# SQLite file (100,000 scores), both running, loaded in turn by the same wrk settings (queries of
# 50 uids, then submissions; A B A B ...), and prints each round's ratio BUILD/BASE_BUILD and
# their median. For a change on the hot path: what it costs in requests a second.
# Settings (environment): ROUNDS (5), THREADS (service threads, 2), CONNS (64), WRK_THREADS (2),
# DURATION (seconds per run, 5), SERVER_CPUS and WRK_CPUS (taskset core lists for the services
# and for wrk), SERVICE_ARGS (more options for both services).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
base_build=${1:?usage: compare-builds.sh BASE_BUILD [BUILD]}
build=${2:-$root/build/release}
here=$root/bench/server
rounds=${ROUNDS:-5}
threads=${THREADS:-2}
conns=${CONNS:-64}
wrk_threads=${WRK_THREADS:-2}
duration=${DURATION:-5}
server_pin=()
wrk_pin=()
[ -z "${SERVER_CPUS:-}" ] || server_pin=(taskset -c "$SERVER_CPUS")
[ -z "${WRK_CPUS:-}" ] || wrk_pin=(taskset -c "$WRK_CPUS")

command -v wrk >/dev/null || { echo "compare-builds.sh: wrk is missing (scripts/setup installs it)" >&2; exit 1; }
for dir in "$base_build" "$build"; do
  [ -x "$dir/quillaby-scores" ] || { echo "compare-builds.sh: no quillaby-scores in $dir" >&2; exit 1; }
done
[ -x "$build/bench/server/score-seed" ] || { echo "compare-builds.sh: build the benchmarks in $build first (cmake --build $build --target benchmarks)" >&2; exit 1; }

work=$(mktemp -d /tmp/quillaby-compare.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/server/score-seed" "sqlite:$work/seed.sqlite" 100000 >/dev/null

start() {   # NAME BUILD -> sets started_port
  cp "$work/seed.sqlite" "$work/$1.sqlite"
  "${server_pin[@]}" "$2/quillaby-scores" --listen 127.0.0.1:0 --db "sqlite:$work/$1.sqlite" --trust-uids --verify off \
    --threads "$threads" --access-log "$work/$1.access" ${SERVICE_ARGS:-} >/dev/null 2>"$work/$1.err" &
  pids+=("$!")
  for _ in $(seq 200); do
    grep -q "listening on" "$work/$1.err" 2>/dev/null && break
    sleep 0.05
  done
  started_port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/$1.err")
  [ -n "$started_port" ] || { cat "$work/$1.err" >&2; exit 1; }
}
start base "$base_build"
base_port=$started_port
start new "$build"
port=$started_port

rate() {   # PORT KIND -> requests a second
  local script=$here/query.lua name=zindleGet.php
  [ "$2" = query ] || { script=$here/submit.lua; name=zindleSub.php; }
  "${wrk_pin[@]}" wrk -t "$wrk_threads" -c "$conns" -d "${duration}s" -s "$script" \
    "http://127.0.0.1:$1/lab/brackenfold/quillaby/$name" | awk '/^Requests\/sec:/ { print $2 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-6s %-8s %12s %12s %7s\n' round kind "base/s" "build/s" ratio
for kind in query submit; do
  : >"$work/ratios"
  for round in $(seq "$rounds"); do
    a=$(rate "$base_port" "$kind")
    b=$(rate "$port" "$kind")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')
    echo "$ratio" >>"$work/ratios"
    printf '%-6s %-8s %12.0f %12.0f %7s\n' "$round" "$kind" "$a" "$b" "$ratio"
  done
  printf '%-6s %-8s %12s %12s %7s\n' median "$kind" "" "" "$(median <"$work/ratios")"
done
