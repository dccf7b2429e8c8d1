#!/usr/bin/env bash
# bench/server/graph-flood.sh [BUILD_DIR]
# The latency of other clients' requests while a flood of submissions with random access tokens
# hits a slow Graph: a loopback stand-in answers every /me after GRAPH_MS (100) with the error
# for an unknown token. One wrk sends the flood; a second wrk sends paced 50-uid queries and
# paced /healthz requests, first with no flood and then during it, in the same run, and prints
# their p99 and p99.9.
# The flood stands for many addresses: the service's per-address limit is raised above FLOOD_CONNS,
# and FLOOD_CONNS is well above the checks that may be in flight and waiting (8 + 256), so that
# most of the flood is turned away (answered 503 a second after it came, then sent again).
# Settings (environment): THREADS (service threads, 2), FLOOD_CONNS (1000), FLOOD_THREADS (2),
# PER_ADDRESS (the service's --connections-per-address; default FLOOD_CONNS + PROBE_CONNS + 16;
# on loopback the probes share the flood's address, so a lower limit turns them away too),
# PROBE_CONNS (8), PACE_MS (per probe connection, 5), DURATION (seconds per run, 10), GRAPH_MS,
# SERVER_CPUS, FLOOD_CPUS, PROBE_CPUS, GRAPH_CPUS (taskset core lists, empty: no pinning).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
here=$root/bench/server
threads=${THREADS:-2}
flood_conns=${FLOOD_CONNS:-1000}
flood_threads=${FLOOD_THREADS:-2}
probe_conns=${PROBE_CONNS:-8}
pace=${PACE_MS:-5}
duration=${DURATION:-10}
graph_ms=${GRAPH_MS:-100}
pin() { if [ -n "$1" ]; then echo "taskset -c $1"; fi; }
server_pin=$(pin "${SERVER_CPUS:-}")
flood_pin=$(pin "${FLOOD_CPUS:-}")
probe_pin=$(pin "${PROBE_CPUS:-}")
graph_pin=$(pin "${GRAPH_CPUS:-}")

command -v wrk >/dev/null || { echo "graph-flood.sh: wrk is missing (scripts/setup installs it)" >&2; exit 1; }
[ -x "$build/quillaby-scores" ] && [ -x "$build/bench/server/score-seed" ] ||
  { echo "graph-flood.sh: build first: cmake --preset release && cmake --build build/release --target all benchmarks" >&2; exit 1; }

work=$(mktemp -d /tmp/quillaby-flood.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The Graph stand-in: threads enough that the delay, not the stand-in, bounds its answers.
cat >"$work/graph.py" <<PY
import http.server, socketserver, sys, time
class Me(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        time.sleep($graph_ms / 1000)
        body = b'{"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190}}'
        self.send_response(400)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Me)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
$graph_pin /usr/bin/python3 "$work/graph.py" >"$work/graph.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/graph.port" ] && break; sleep 0.05; done
graph_port=$(cat "$work/graph.port")

db="sqlite:$work/scores.sqlite"
"$build/bench/server/score-seed" "$db" 100000
$server_pin "$build/quillaby-scores" --listen 127.0.0.1:0 --db "$db" --graph-address "http://127.0.0.1:$graph_port" \
  --verify off --threads "$threads" --connections-per-address "${PER_ADDRESS:-$((flood_conns + probe_conns + 16))}" --access-log "$work/access.log" 2>"$work/service.err" &
pids+=($!)
for _ in $(seq 200); do grep -q "listening on" "$work/service.err" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/service.err")
[ -n "$port" ] || { cat "$work/service.err" >&2; exit 1; }
base="http://127.0.0.1:$port"

# probe KIND -> "RPS P99_MS P999_MS ERRORS" of paced requests (p99 from --latency, p99.9 and
# the errors from the Lua done() hook)
cat >"$work/probe-healthz.lua" <<LUA
local pace = tonumber(os.getenv("PACE_MS") or "")
if pace then delay = function() return pace end end
done = function(summary, latency, requests)
  io.write(string.format("P999 %.3f\n", latency:percentile(99.9) / 1000))
  io.write(string.format("ERRORS %d\n", summary.errors.status + summary.errors.timeout + summary.errors.connect + summary.errors.read + summary.errors.write))
end
LUA
{ cat "$here/query.lua"; tail -n 4 "$work/probe-healthz.lua"; } >"$work/probe-query.lua"
probe() {
  local url script out
  if [ "$1" = query ]; then url=$base/lab/brackenfold/quillaby/zindleGet.php; script=$work/probe-query.lua
  else url=$base/healthz; script=$work/probe-healthz.lua; fi
  out=$(PACE_MS=$pace $probe_pin wrk -t 1 -c "$probe_conns" -d "${duration}s" --latency -s "$script" "$url")
  local to_ms='function ms(v) { if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 } if (v ~ /ms$/) { sub(/ms$/, "", v); return v } sub(/s$/, "", v); return v * 1000 }'
  echo "$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out") $(awk "$to_ms"' $1 == "99%" { print ms($2) }' <<<"$out") $(awk '$1 == "P999" { print $2 }' <<<"$out") $(awk '$1 == "ERRORS" { print $2 }' <<<"$out")"
}

printf '%-8s %-9s %10s %10s %10s %8s\n' probe flood "probe/s" "p99 ms" "p99.9 ms" errors
for kind in query healthz; do
  read -r rps p99 p999 errors < <(probe "$kind")
  printf '%-8s %-9s %10.0f %10s %10s %8s\n' "$kind" none "$rps" "$p99" "$p999" "$errors"
  $flood_pin wrk -t "$flood_threads" -c "$flood_conns" -d "$((duration + 2))s" -s "$here/flood-token.lua" "$base" >"$work/flood.out" &
  flood=$!
  pids+=("$flood")
  sleep 1
  read -r rps p99 p999 errors < <(probe "$kind")
  wait "$flood"
  flood_rps=$(awk '/^Requests\/sec:/ { print $2 }' "$work/flood.out")
  printf '%-8s %-9s %10.0f %10s %10s %8s   (flood: %.0f submissions/s)\n' "$kind" "$flood_conns conns" "$rps" "$p99" "$p999" "$errors" "$flood_rps"
done
echo "answers in the access log (the probes' are the 200s):"
awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^[1-5][0-9][0-9]$/) { print $i; break } }' "$work/access.log" | sort | uniq -c
