#!/usr/bin/env bash
# bench/server/scale.sh [BUILD_DIR]
# Instances of quillaby-scores on one PostgreSQL (a throwaway cluster with fsync on), each
# instance on one core of its own and the database on two, all in one run:
#   queries of 50 uids (a table of 100,000 scores) with three instances against one, and one
#   instance against SQLite on the same core; how long a score stored through one instance takes
#   to show on the other two while all three are under load (queries and submissions); and the
#   start-up (to "listening on") with 3,000,000 scores on PostgreSQL against SQLite.
# Settings (environment): CPUS (the cores to use, at least 11, "2-12"), DURATION (seconds per
# query run, 10), CONNS (connections per instance, 32), PROBES (scores timed for visibility, 300),
# STARTS (start-ups timed per store, 3; the median is shown), ROUNDS (query runs of each kind, 3;
# the best is shown, with the share of its core each instance used in it).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
here=$root/bench/server
duration=${DURATION:-10}
conns=${CONNS:-32}
probes=${PROBES:-300}
starts=${STARTS:-3}
rounds=${ROUNDS:-3}
big=3000000

# The cores: two for PostgreSQL, one per instance, two per load generator.
cpus=()
for part in $(tr ',' ' ' <<<"${CPUS:-2-12}"); do
  if [[ $part == *-* ]]; then cpus+=($(seq "${part%-*}" "${part#*-}")); else cpus+=("$part"); fi
done
[ "${#cpus[@]}" -ge 11 ] || { echo "scale.sh: CPUS must name at least 11 cores" >&2; exit 2; }
db_cpus=${cpus[0]},${cpus[1]}
instance_cpu=("${cpus[2]}" "${cpus[3]}" "${cpus[4]}")
load_cpus=("${cpus[5]},${cpus[6]}" "${cpus[7]},${cpus[8]}" "${cpus[9]},${cpus[10]}")

for tool in wrk psql sqlite3; do
  command -v "$tool" >/dev/null || { echo "scale.sh: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$build/quillaby-scores" ] && [ -x "$build/bench/server/score-seed" ] ||
  { echo "scale.sh: build first: cmake --preset release && cmake --build build/release --target all benchmarks" >&2; exit 1; }

work=$(mktemp -d /tmp/quillaby-scale.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -f "$work/pg.state" ] && "$root/scripts/pg-test-cluster" stop "$work/pg.state"
  rm -rf "$work"
}
trap cleanup EXIT

# start_service NAME CPU DB -> sets port_NAME; the service's errors go to $work/NAME.err
start_service() {
  local name=$1 cpu=$2 db=$3
  taskset -c "$cpu" "$build/quillaby-scores" --listen 127.0.0.1:0 --db "$db" --trust-uids --verify off --threads 1 \
    --access-log "$work/$name.access" 2>"$work/$name.err" &
  pids+=($!)
  eval "pid_$name=$!"
  for _ in $(seq 2000); do
    grep -q "listening on" "$work/$name.err" 2>/dev/null && break
    sleep 0.01
  done
  local port
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/$name.err")
  [ -n "$port" ] || { cat "$work/$name.err" >&2; exit 1; }
  eval "port_$name=$port"
}

stop_service() {   # NAME
  local pid
  pid=$(eval echo "\$pid_$1")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

# queries CPUS PORT [SCRIPT] -> requests a second
queries() {
  taskset -c "$1" wrk -t 2 -c "$conns" -d "${duration}s" -s "${3:-$here/query.lua}" \
    "http://127.0.0.1:$2/lab/brackenfold/quillaby/zindleGet.php" | awk '/^Requests\/sec:/ { print $2 }'
}

# cpu_ticks PID...: user and system clock ticks the processes have used so far, together
cpu_ticks() { for pid in "$@"; do awk '{ print $14 + $15 }' "/proc/$pid/stat"; done | awk '{ s += $1 } END { print s }'; }
# busy TICKS_BEFORE TICKS_AFTER PROCESSES: the share of their cores the processes used during a run
busy() { awk -v a="$1" -v b="$2" -v n="$3" -v hz="$(getconf CLK_TCK)" -v d="$duration" 'BEGIN { printf "%.1f", (b - a) / hz / d / n * 100 }'; }

# The time from the start to "listening on", in seconds: the median of $starts.
startup() {   # DB
  local times=()
  for _ in $(seq "$starts"); do
    local began ended
    began=$(date +%s.%N)
    start_service timed "${instance_cpu[0]}" "$1"
    ended=$(date +%s.%N)
    times+=("$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.2f", b - a }')")
    stop_service timed
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (starts + 1) / 2 ))p"
}

PG_FSYNC=on taskset -c "$db_cpus" "$root/scripts/pg-test-cluster" start "$work/pg.state"
pg=$(sed -n 2p "$work/pg.state")
sqlite="sqlite:$work/scores.sqlite"
for db in "$pg" "$sqlite"; do "$build/bench/server/score-seed" "$db" 100000; done
psql -q "$pg" -c "VACUUM ANALYZE scores"

# Queries: SQLite, one PostgreSQL instance, and three at once, in turn, $rounds times; the best
# run of each counts (the one the rest of the machine disturbed least).
start_service lite "${instance_cpu[0]}" "$sqlite"
for i in 0 1 2; do start_service "pg$i" "${instance_cpu[$i]}" "$pg"; done
sqlite_rps=0 one_rps=0 three_rps=0
for _ in $(seq "$rounds"); do
  before=$(cpu_ticks "$pid_lite")
  rps=$(queries "${load_cpus[0]}" "$port_lite")
  if awk -v a="$rps" -v b="$sqlite_rps" 'BEGIN { exit !(a > b) }'; then
    sqlite_rps=$rps sqlite_busy=$(busy "$before" "$(cpu_ticks "$pid_lite")" 1)
  fi
  before=$(cpu_ticks "$pid_pg0")
  rps=$(queries "${load_cpus[0]}" "$port_pg0")
  if awk -v a="$rps" -v b="$one_rps" 'BEGIN { exit !(a > b) }'; then
    one_rps=$rps one_busy=$(busy "$before" "$(cpu_ticks "$pid_pg0")" 1)
  fi
  before=$(cpu_ticks "$pid_pg0" "$pid_pg1" "$pid_pg2")
  runs=()
  for i in 0 1 2; do queries "${load_cpus[$i]}" "$(eval echo "\$port_pg$i")" >"$work/rps$i" & runs+=($!); done
  wait "${runs[@]}"
  rps=$(cat "$work/rps0" "$work/rps1" "$work/rps2" | awk '{ s += $1 } END { print s }')
  if awk -v a="$rps" -v b="$three_rps" 'BEGIN { exit !(a > b) }'; then
    three_rps=$rps three_busy=$(busy "$before" "$(cpu_ticks "$pid_pg0" "$pid_pg1" "$pid_pg2")" 3)
  fi
done
stop_service lite

# Visibility under load: each instance answers queries (a quarter of the connections) and
# submissions at a steady pace meanwhile.
export PACE_MS=4
for i in 0 1 2; do
  port=$(eval echo "\$port_pg$i")
  taskset -c "${load_cpus[$i]}" wrk -t 1 -c $(( conns / 4 )) -d 600s -s "$here/query.lua" \
    "http://127.0.0.1:$port/lab/brackenfold/quillaby/zindleGet.php" >/dev/null & pids+=($!)
  taskset -c "${load_cpus[$i]}" wrk -t 1 -c 8 -d 600s -s "$here/submit.lua" \
    "http://127.0.0.1:$port/lab/brackenfold/quillaby/zindleSub.php" >/dev/null & pids+=($!)
done
unset PACE_MS
sleep 1
read -r visible_p50 visible_p99 visible_max < <(taskset -c "${cpus[10]}" /usr/bin/python3 "$here/visible.py" "$probes" "$port_pg0" "$port_pg1" "$port_pg2")
for i in 0 1 2; do stop_service "pg$i"; done
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
pids=()

# Start-up with 3 M scores, filled with SQL (storing them through the service would take long).
psql -q "$pg" -c "INSERT INTO scores (nut, lvl, uid, hundredths) SELECT 1 + g % 3, 1 + g / 3 % 3, g::TEXT, 1000 + g::BIGINT * 7919 % 500000
                  FROM generate_series(1, $big) AS g ON CONFLICT DO NOTHING" -c "VACUUM ANALYZE scores"
sqlite3 "$work/scores.sqlite" "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < $big)
  INSERT OR IGNORE INTO scores (nut, lvl, uid, hundredths) SELECT 1 + n % 3, 1 + n / 3 % 3, CAST(n AS TEXT), 1000 + n * 7919 % 500000 FROM g"
pg_rows=$(psql -Atq "$pg" -c "SELECT count(*) FROM scores")
sqlite_rows=$(sqlite3 "$work/scores.sqlite" "SELECT count(*) FROM scores")
pg_start=$(startup "$pg")
sqlite_start=$(startup "$sqlite")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-44s %12s %12s %7s\n' measure value against ratio
printf '%-44s %12.0f %12.0f %7s\n' "queries/s: 3 PostgreSQL instances vs 1" "$three_rps" "$one_rps" "$(ratio "$three_rps" "$one_rps")"
printf '%-44s %12.0f %12.0f %7s\n' "queries/s: 1 PostgreSQL instance vs SQLite" "$one_rps" "$sqlite_rps" "$(ratio "$one_rps" "$sqlite_rps")"
printf '%-44s %12s %12s\n' "score shown on the other 2, ms (p50/p99/max)" "$visible_p50/$visible_p99" "max $visible_max"
printf '%-44s %12s %12s %7s\n' "start-up, s: PostgreSQL vs SQLite" "$pg_start" "$sqlite_start" "$(ratio "$pg_start" "$sqlite_start")"
per_core() { awk -v r="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", r / (b / 100 * n) }'; }
three_core=$(per_core "$three_rps" "$three_busy" 3)
one_core=$(per_core "$one_rps" "$one_busy" 1)
sqlite_core=$(per_core "$sqlite_rps" "$sqlite_busy" 1)
printf '%-44s %12s %12s %7s\n' "queries per busy core-second: 3 vs 1" "$three_core" "$one_core" "$(ratio "$three_core" "$one_core")"
printf '%-44s %12s %12s %7s\n' "queries per busy core-second: 1 vs SQLite" "$one_core" "$sqlite_core" "$(ratio "$one_core" "$sqlite_core")"
echo "(each instance's share of its core while answering queries: $three_busy % with three, $one_busy % alone, SQLite $sqlite_busy %)"
echo "(start-up with $pg_rows scores on PostgreSQL, $sqlite_rows on SQLite; $probes scores timed for visibility)"
