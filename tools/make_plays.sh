#!/usr/bin/env bash
# make_plays.sh [--solve] [BUILD_DIR]: makes every play the project ships anew with this build's play
# version: the nine level replays of tests/replays (the build ships the same files as the level
# select's demonstrations), the outcome recorded beside each, and the corpus (tests/replays/corpus.txt)
# that every processor must play alike. Run it after raising the play's rules number
# (src/play/PlayRules.h) or moving the Box2D pin (cmake/Box2D.pin), then rebuild.
#
# Each replay's presses are played by this build and recorded anew; a replay that no longer finishes
# its level then (and every one, with --solve) is searched anew with the solver from its own seed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
solve_all=
[ "${1:-}" != --solve ] || { solve_all=yes; shift; }
build=${1:-$root/build/release}
checker=$build/tests/playalone/quillaby-replay-check
[ -x "$checker" ] || { echo "make_plays.sh: build first ($checker is missing)" >&2; exit 1; }
out=$root/tests/replays
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

solve() {
    local level=$1 nut=$2 name=level$1-nut$2
    local seed=$((level * 10 + nut))
    # Seed 23's best play on level 2 with the Bomb nut stays above the rivals' best time.
    [[ $name == level2-nut3 ]] && seed=123
    # The Touchy nut may spend fewer touches than it takes to break it: make each one count.
    local cost=70
    [[ $nut == 2 ]] && cost=200
    "$build/quillaby-solve" --level "$level" --nut "$nut" --seed "$seed" --touch-cost "$cost" \
        --out "$work/$name.replay" 2> "$work/$name.log" || { tail -3 "$work/$name.log" >&2; exit 1; }
}

echo "play version $("$checker" --version)"
for level in 1 2 3; do
    for nut in 1 2 3; do
        name=level$level-nut$nut
        outcome=
        if [ -z "$solve_all" ] && [ -f "$out/$name.replay" ]; then
            outcome=$("$checker" --record "$out/$name.replay" "$work/$name.replay")
            [[ $outcome == '{"result":"won"'* ]] || { echo "$name: no longer finishes ($outcome); solving anew"; outcome=; }
        fi
        if [ -z "$outcome" ]; then
            solve "$level" "$nut"
            outcome=$("$checker" --record "$work/$name.replay" "$work/$name.again")
            mv "$work/$name.again" "$work/$name.replay"
        fi
        echo "$outcome" > "$work/$name.outcome"
        echo "$name $outcome"
    done
done
# Only once all nine are made: then the corpus, which is made from them.
for name in "$work"/*.replay; do
    base=$(basename "$name" .replay)
    mv "$work/$base.replay" "$out/$base.replay"
    mv "$work/$base.outcome" "$out/$base.outcome"
done
"$checker" --corpus "$out" > "$work/corpus.txt"
mv "$work/corpus.txt" "$out/corpus.txt"
echo "corpus: $(wc -l < "$out/corpus.txt") plays; rebuild to ship the demonstrations"
