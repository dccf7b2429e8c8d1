#!/usr/bin/env bash
# make_replays.sh [BUILD_DIR]: makes the nine replays of tests/replays anew with the solver, one per
# level and nut type, each with its own pinned seed, and records each one's outcome beside it.
# Run it after a change to the play that the replays no longer finish with (they fail in ctest).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
out=$root/tests/replays
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
for level in 1 2 3; do
    for nut in 1 2 3; do
        name=level$level-nut$nut
        seed=$((level * 10 + nut))
        # Seed 23's best play on level 2 with the Bomb nut stays above the rivals' best time.
        [[ $name == level2-nut3 ]] && seed=123
        # The Touchy nut may spend fewer touches than it takes to break it: make each one count.
        cost=70
        [[ $nut == 2 ]] && cost=200
        "$build/quillaby-solve" --level "$level" --nut "$nut" --seed "$seed" --touch-cost "$cost" \
            --out "$out/$name.replay" 2> "$data/$name.log" || { tail -3 "$data/$name.log"; exit 1; }
        "$build/quillaby" --headless --data-dir "$data" --replay "$out/$name.replay" --outcome 2>/dev/null |
            grep '^{"result"' > "$out/$name.outcome"
        cat "$out/$name.outcome"
    done
done
