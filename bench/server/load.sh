#!/usr/bin/env bash
# bench/server/load.sh [BUILD_DIR]
# Loads quillaby-scores with wrk on loopback and nginx serving a static file of the same reply
# size with the same wrk settings, in the same run, and prints the ratios:
#   queries of 50 uids against a table of 100,000 scores, and submissions; on SQLite and on
#   PostgreSQL (a throwaway cluster with fsync on); p99 latency at half the peak rate; the
#   service's peak resident memory.
# Settings (environment): THREADS (service threads and nginx workers, 4), CONNS (64),
# WRK_THREADS (4), DURATION (seconds per run, 10), BACKENDS ("sqlite postgresql"), SERVICE_ARGS
# (more options for the service, e.g. "--pg-writers 4"), SERVER_CPUS and WRK_CPUS (taskset core
# lists: the service and nginx run on the first, wrk on the second; e.g. SERVER_CPUS=2,3
# WRK_CPUS=4,5 THREADS=2 WRK_THREADS=2 for the two-core figures).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
here=$root/bench/server
threads=${THREADS:-4}
conns=${CONNS:-64}
wrk_threads=${WRK_THREADS:-4}
duration=${DURATION:-10}
backends=${BACKENDS:-sqlite postgresql}
seed_count=100000
server_pin=()
wrk_pin=()
[ -z "${SERVER_CPUS:-}" ] || server_pin=(taskset -c "$SERVER_CPUS")
[ -z "${WRK_CPUS:-}" ] || wrk_pin=(taskset -c "$WRK_CPUS")

for tool in wrk nginx; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "load.sh: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$build/quillaby-scores" ] && [ -x "$build/bench/server/score-seed" ] ||
  { echo "load.sh: build first: cmake --preset release && cmake --build build/release --target all benchmarks" >&2; exit 1; }

work=$(mktemp -d /tmp/quillaby-load.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  [ -f "$work/pg.state" ] && "$root/scripts/pg-test-cluster" stop "$work/pg.state"
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# wrk_run URL SCRIPT [PACE_MS] [CONNECTIONS] -> "RPS P99_MS AVERAGE_MS"
wrk_run() {
  local out
  local connections=${4:-$conns}
  local wrk_t=$(( wrk_threads < connections ? wrk_threads : connections ))
  out=$(PACE_MS=${3:-} "${wrk_pin[@]}" wrk -t "$wrk_t" -c "$connections" -d "${DURATION_OVERRIDE:-$duration}s" --latency -s "$2" "$1")
  local rps p99 avg
  rps=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  local to_ms='function ms(v) { if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 } if (v ~ /ms$/) { sub(/ms$/, "", v); return v } sub(/s$/, "", v); return v * 1000 }'
  p99=$(awk "$to_ms"' $1 == "99%" { print ms($2) }' <<<"$out")
  avg=$(awk "$to_ms"' $1 == "Latency" { print ms($2); exit }' <<<"$out")
  if grep -q "Non-2xx" <<<"$out"; then echo "load.sh: $1 answered errors:" >&2; grep "Non-2xx" <<<"$out" >&2; fi
  echo "$rps $p99 $avg"
}

# Connections and pace (ms) that ask for about half of a peak rate: each connection sends one
# request per pace plus the latency seen at that rate.
half_rate_args() {
  local peak=$1 latency=$2 pace=2
  local connections
  connections=$(awk -v p="$peak" -v d="$pace" -v l="$latency" 'BEGIN { c = int(p / 2 * (d + l) / 1000 + 0.5); if (c < 1) c = 1; print c }')
  echo "$pace $connections"
}

# nginx with THREADS workers serving $work/static
nginx_port=$(free_port)
mkdir -p "$work/static" "$work/nginx"
cat >"$work/nginx.conf" <<CONF
daemon on;
worker_processes $threads;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/static;
    location / { }
  }
}
CONF
[ "$(id -u)" -ne 0 ] || sed -i "1i user root;" "$work/nginx.conf"

start_service() {   # DB -> sets service_pid, service_port
  "${server_pin[@]}" "$build/quillaby-scores" --listen 127.0.0.1:0 --db "$1" --trust-uids --verify off --threads "$threads" ${SERVICE_ARGS:-} \
    --access-log "$work/access.log" 2>"$work/service.err" &
  service_pid=$!
  pids+=("$service_pid")
  for _ in $(seq 200); do
    grep -q "listening on" "$work/service.err" 2>/dev/null && break
    sleep 0.05
  done
  service_port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/service.err")
  [ -n "$service_port" ] || { cat "$work/service.err" >&2; exit 1; }
}

stop_service() {
  kill "$service_pid"
  wait "$service_pid" || true
}

printf '%-11s %-8s %12s %12s %7s %14s %10s\n' backend kind "service/s" "nginx/s" ratio "p99@half ms" "peak RSS"
for backend in $backends; do
  case $backend in
    sqlite) db="sqlite:$work/scores.sqlite" ;;
    postgresql)
      PG_FSYNC=on "$root/scripts/pg-test-cluster" start "$work/pg.state"
      db=$(sed -n 2p "$work/pg.state")
      ;;
    *) echo "load.sh: unknown backend $backend" >&2; exit 2 ;;
  esac
  "$build/bench/server/score-seed" "$db" "$seed_count"
  # What autovacuum does within a minute of the seeding: afterwards queries read the primary
  # key alone, as on a database that has been running for a while.
  [ "$backend" != postgresql ] || psql -q "$db" -c "VACUUM ANALYZE scores"
  start_service "$db"
  base="http://127.0.0.1:$service_port/lab/brackenfold/quillaby"

  # The static files: one real query reply of 50 uids, and the submission reply.
  body=$(lua_uids=$(seq 1 2000 100000 | head -n 50 | sed 's/^/data%5B%5D=/' | paste -sd '&'); echo "data%5B%5D=1&data%5B%5D=1&data%5B%5D=1&data%5B%5D=4&$lua_uids")
  curl -sf -H 'Content-Type: application/x-www-form-urlencoded' --data "$body" "$base/zindleGet.php" >"$work/static/query.xml"
  printf 'ok\n' >"$work/static/sub.txt"
  [ -f "$work/nginx.pid" ] || "${server_pin[@]}" /usr/sbin/nginx -p "$work" -c "$work/nginx.conf"
  sleep 0.2

  for kind in query submit; do
    if [ $kind = query ]; then
      file=query.xml; script=$here/query.lua; url=$base/zindleGet.php
    else
      file=sub.txt; script=$here/submit.lua; url=$base/zindleSub.php
    fi
    read -r service_rps _ < <(wrk_run "$url" "$script")
    read -r nginx_rps _ < <(wrk_run "http://127.0.0.1:$nginx_port/$file" "$here/static.lua")
    read -r pace half_conns < <(half_rate_args "$service_rps" 0.5)
    # A short probe at that setting, then the connections scaled to what it reached.
    read -r probe_rps _ < <(DURATION_OVERRIDE=2 wrk_run "$url" "$script" "$pace" "$half_conns")
    half_conns=$(awk -v c="$half_conns" -v p="$service_rps" -v r="$probe_rps" 'BEGIN { n = int(c * p / 2 / r + 0.5); print (n < 1 ? 1 : n) }')
    read -r half_rps half_p99 _ < <(wrk_run "$url" "$script" "$pace" "$half_conns")
    rss=$(awk '/^VmHWM/ { printf "%.1f MB", $2 / 1024 }' "/proc/$service_pid/status")
    ratio=$(awk -v a="$service_rps" -v b="$nginx_rps" 'BEGIN { printf "%.2f", a / b }')
    printf '%-11s %-8s %12.0f %12.0f %7s %14s %10s   (half rate run: %.0f/s)\n' "$backend" "$kind" "$service_rps" \
      "$nginx_rps" "$ratio" "$half_p99" "$rss" "$half_rps"
  done
  echo "           (reply of a 50-uid query: $(stat -c %s "$work/static/query.xml") bytes)"
  stop_service
  [ "$backend" != postgresql ] || "$root/scripts/pg-test-cluster" stop "$work/pg.state"
done
