#!/usr/bin/env bash
# compare.sh [BUILD_DIR] [ROUNDS]: the play's speed on its own Box2D and math against Debian's
# Box2D library and the C library's math, the two builds taking turns round by round in one run;
# then the wasm32 replay checker under Node against the native one (replays per second), also in
# turns. Prints the medians and their ratios. Each build plays the nine level replays made for it
# (tests/replays for this one; system-replays/, the replays made before the play had its own math,
# for Debian's), so that both run the same kind of winning plays update for update.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
rounds=${2:-9}
replays=$root/tests/replays
ours=() system=() ours_corpus=() system_corpus=() native=() wasm=()
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
for ((i = 0; i < rounds; i++)); do
    read -r _ _ _ o _ _ _ _ _ oc _ < <("$build/bench/bench_crossplay" "$replays" 1)
    read -r _ _ _ s _ _ _ _ _ sc _ < <("$build/bench/bench_crossplay_system" "$root/bench/crossplay/system-replays" 1)
    ours+=("$o") system+=("$s") ours_corpus+=("$oc") system_corpus+=("$sc")
done
o=$(median "${ours[@]}") s=$(median "${system[@]}")
oc=$(median "${ours_corpus[@]}") sc=$(median "${system_corpus[@]}")
echo "play update, the nine level replays: own Box2D and math $o us, Debian's Box2D and libm $s us, ratio $(ratio "$o" "$s")"
echo "play update, the corpus: own $oc us, Debian's $sc us, ratio $(ratio "$oc" "$sc")"
echo "verification of the 60 s play (own build): $("$build/bench/bench_crossplay" "$replays" 3 | awk '{ print $8 }' | sort -g | sed -n 2p) ms"
if [ -f "$build/tests/playalone/wasm32/quillaby-replay-check.js" ]; then
    export NODE_PATH=/usr/share/nodejs
    for ((i = 0; i < 3; i++)); do
        native+=("$("$build/tests/playalone/quillaby-replay-check" --rate "$replays" | awk '{ print $1 }')")
        wasm+=("$(node "$build/tests/playalone/wasm32/quillaby-replay-check.js" --rate "$replays" | awk '{ print $1 }')")
    done
    n=$(median "${native[@]}") w=$(median "${wasm[@]}")
    echo "replays per second: native x86-64 $n, wasm32 under Node $w, ratio $(ratio "$w" "$n")"
fi
