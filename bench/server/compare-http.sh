#!/usr/bin/env bash
# bench/server/compare-http.sh [BUILD_DIR]
# The measurement that chose the HTTP library: the same ScoreService on the same seeded SQLite
# data behind libmicrohttpd (quillaby-scores) and behind cpp-httplib (quillaby-scores-httplib),
# loaded by wrk with the same settings in the same run. cpp-httplib serves one connection per
# pool thread, so it runs twice: with THREADS threads and with one thread per connection.
# Settings as in load.sh: THREADS (4), CONNS (64), WRK_THREADS (4), DURATION (10).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
here=$root/bench/server
threads=${THREADS:-4}
conns=${CONNS:-64}
wrk_threads=${WRK_THREADS:-4}
duration=${DURATION:-10}

work=$(mktemp -d /tmp/quillaby-compare.XXXXXX)
pid=""
cleanup() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
rps() { wrk -t "$wrk_threads" -c "$conns" -d "${duration}s" -s "$2" "$1" | awk '/^Requests\/sec:/ { print $2 }'; }

"$build/bench/server/score-seed" "sqlite:$work/seed.sqlite" 100000

printf '%-34s %12s %12s\n' front "queries/s" "submits/s"
run() {   # NAME COMMAND... (the command gets --db and a port)
  local name=$1; shift
  local port
  port=$(free_port)
  rm -f "$work"/run.sqlite*
  cp "$work/seed.sqlite" "$work/run.sqlite"
  ("$@" "$port") 2>"$work/front.err" &
  pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/healthz" && break
    sleep 0.05
  done
  local base="http://127.0.0.1:$port/lab/brackenfold/quillaby"
  local q s
  q=$(rps "$base/zindleGet.php" "$here/query.lua")
  s=$(rps "$base/zindleSub.php" "$here/submit.lua")
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  printf '%-34s %12.0f %12.0f\n' "$name" "$q" "$s"
}
mhd() { exec "$build/quillaby-scores" --db "sqlite:$work/run.sqlite" --trust-uids --verify off --threads "$threads" --access-log off --listen "127.0.0.1:$1"; }
httplib() { exec "$build/bench/server/quillaby-scores-httplib" --db "sqlite:$work/run.sqlite" --threads "$2" --port "$1"; }
httplib_threads() { httplib "$1" "$threads"; }
httplib_conns() { httplib "$1" "$conns"; }
run "libmicrohttpd, $threads threads" mhd
run "cpp-httplib, $threads threads" httplib_threads
run "cpp-httplib, $conns threads" httplib_conns
