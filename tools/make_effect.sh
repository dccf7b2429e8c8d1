#!/usr/bin/env bash
# make_effect.sh RECIPE.sh OUT.mp3
# Runs a sound-effect recipe (a bash fragment of sox steps) in a scratch folder and encodes the
# result, effect.wav, as a mono 44.1 kHz MP3. The recipe may use these helpers:
#   gen OUT.wav EFFECTS...      synthesise from nothing (44.1 kHz, mono)
#   fx IN.wav OUT.wav EFFECTS... reshape one file
#   mix OUT.wav IN.wav...       sum the inputs at their own levels (no 1/n scaling)
#   concat OUT.wav IN.wav...    play the inputs one after another
#   at SECONDS IN.wav OUT.wav   delay IN by SECONDS (for layering with mix)
# Any step that clips fails the build, as does an effect longer than 2 s or one that is silent.
set -euo pipefail

recipe=$(realpath "$1")
out=$(realpath -m "$2")
rate=44100

fail() { echo "make_effect: $recipe: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# sox reports clipping as a warning and carries on; here it is an error.
run_sox() {
    local log
    log=$(sox -R -V2 "$@" 2>&1) || { echo "$log" >&2; fail "sox $*"; }
    if grep -qi 'clipped' <<<"$log"; then
        echo "$log" >&2
        fail "clipping in: sox $*"
    fi
}
gen() { local o=$1; shift; run_sox -n -r $rate -c 1 -b 16 "$o" "$@"; }
fx() { local i=$1 o=$2; shift 2; run_sox "$i" -b 16 "$o" "$@"; }
mix() {
    local o=$1; shift
    if (($# == 1)); then cp "$1" "$o"; return; fi
    local args=() f
    for f in "$@"; do args+=(-v 1 "$f"); done
    run_sox -m "${args[@]}" -b 16 "$o"
}
concat() { local o=$1; shift; run_sox "$@" -b 16 "$o"; }
at() { run_sox "$2" -b 16 "$3" pad "$1"; }

# shellcheck source=/dev/null
source "$recipe"

[[ -s effect.wav ]] || fail "the recipe made no effect.wav"
[[ $(soxi -r effect.wav) == "$rate" && $(soxi -c effect.wav) == 1 ]] || fail "effect.wav is not 44.1 kHz mono"
length=$(soxi -D effect.wav)
awk -v l="$length" 'BEGIN { exit !(l > 0 && l < 2.0) }' || fail "effect is $length s long (limit 2 s)"
peak=$(sox effect.wav -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
awk -v p="$peak" 'BEGIN { exit !(p > -30 && p < -0.1) }' || fail "peak level $peak dB is out of range"

mkdir -p "$(dirname "$out")"
lame --quiet -V2 effect.wav out.mp3
mv out.mp3 "$out"
