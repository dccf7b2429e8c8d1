#!/usr/bin/env bash
# bench/server/verify-load.sh [BUILD_DIR]
# Submissions per second with verification against the same submissions without it, side by side
# in one run: wrk with WRK_THREADS (4) threads and CONNS (64) connections posts the nine test plays
# with their replays (bench/server/submit-replays.lua) to quillaby-scores on SQLite, once with
# --verify off and once with --verify required. Prints both rates, their ratio, the service's CPU
# time per submission in each mode, and what a verification thread can do at most.
# Settings (environment): THREADS (HTTP threads, 4), VERIFY_THREADS (4), CONNS, WRK_THREADS,
# DURATION (seconds per run, 10).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
here=$root/bench/server
threads=${THREADS:-4}
verify_threads=${VERIFY_THREADS:-4}
conns=${CONNS:-64}
wrk_threads=${WRK_THREADS:-4}
duration=${DURATION:-10}

command -v wrk >/dev/null || { echo "verify-load.sh: wrk is missing (scripts/setup installs it)" >&2; exit 1; }
[ -x "$build/quillaby-scores" ] && [ -x "$build/bench/server/replay-bodies" ] ||
  { echo "verify-load.sh: build first: cmake --preset release && cmake --build build/release --target all benchmarks" >&2; exit 1; }

work=$(mktemp -d /tmp/quillaby-verify-load.XXXXXX)
service_pid=
cleanup() {
  [ -z "$service_pid" ] || { kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/bodies"
"$build/bench/server/replay-bodies" "$work/bodies"

ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"; }

# run MODE -> "RPS CPU_MS_PER_SUBMISSION NON_2XX"
run() {
  rm -f "$work/scores.sqlite"*
  "$build/quillaby-scores" --listen 127.0.0.1:0 --db "sqlite:$work/scores.sqlite" --trust-uids --threads "$threads" \
    --verify "$1" --verify-threads "$verify_threads" --access-log off 2>"$work/service.err" &
  service_pid=$!
  for _ in $(seq 200); do
    grep -q "listening on" "$work/service.err" 2>/dev/null && break
    sleep 0.05
  done
  local port
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/service.err")
  [ -n "$port" ] || { cat "$work/service.err" >&2; exit 1; }
  local before after out
  before=$(cpu_seconds "$service_pid")
  out=$(BODIES="$work/bodies" wrk -t "$wrk_threads" -c "$conns" -d "${duration}s" -s "$here/submit-replays.lua" \
        "http://127.0.0.1:$port/lab/brackenfold/quillaby/zindleSub.php")
  after=$(cpu_seconds "$service_pid")
  kill "$service_pid"
  wait "$service_pid" || true
  service_pid=
  local rps requests errors
  rps=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  requests=$(awk '/requests in/ { print $1 }' <<<"$out")
  errors=$(awk '/Non-2xx/ { print $NF }' <<<"$out")
  awk -v r="$rps" -v n="$requests" -v b="$before" -v a="$after" -v e="${errors:-0}" \
    'BEGIN { printf "%s %.3f %s\n", r, (a - b) * 1000 / n, e }'
}

read -r off_rps off_cpu off_errors < <(run off)
read -r on_rps on_cpu on_errors < <(run required)
printf '%-22s %12s %18s %10s\n' mode "submissions/s" "CPU ms/submission" "non-2xx"
printf '%-22s %12.0f %18s %10s\n' "--verify off" "$off_rps" "$off_cpu" "$off_errors"
printf '%-22s %12.0f %18s %10s\n' "--verify required" "$on_rps" "$on_cpu" "$on_errors"
awk -v a="$on_rps" -v b="$off_rps" -v c="$on_cpu" -v d="$off_cpu" -v v="$verify_threads" 'BEGIN {
  printf "required/off: %.4f in rate; the play costs %.2f of the %.2f CPU ms of a verified submission\n", a / b, c - d, c
  printf "bound by the verification threads: %d / %.2f ms = %.0f/s\n", v, c - d, v * 1000 / (c - d) }'
