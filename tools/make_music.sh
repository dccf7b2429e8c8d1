#!/usr/bin/env bash
# make_music.sh TUNE.abc OUT.mp3
# Renders an ABC tune into a seamlessly looping MP3:
#   abc2midi -> fluidsynth (General MIDI sound font) -> cut at the loop's last bar line
#   -> the ring-out past that bar line is mixed back onto the start (what a listener hears
#   when the tune repeats) -> normalised -> lame.
# The tune names its loop length in bars with a comment line "% loop-bars: N"; the sample
# count follows from M: and Q: and must be whole at 44.1 kHz.
set -euo pipefail

abc=$1
out=$2
soundfont=${QUILLABY_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
rate=44100

fail() { echo "make_music: $abc: $*" >&2; exit 1; }

header() { # first value of an ABC header field
    sed -n "s/^$1:[[:space:]]*//p" "$abc" | head -n1 | tr -d '[:space:]'
}
bars=$(sed -n 's/^%[[:space:]]*loop-bars:[[:space:]]*\([0-9]*\).*/\1/p' "$abc" | head -n1)
meter=$(header M)
tempo=$(header Q)
[[ $bars =~ ^[0-9]+$ ]] || fail "no '% loop-bars: N' line"
[[ $meter =~ ^([0-9]+)/([0-9]+)$ ]] || fail "meter '$meter' is not N/M"
m_num=${BASH_REMATCH[1]} m_den=${BASH_REMATCH[2]}
[[ $tempo =~ ^([0-9]+)/([0-9]+)=([0-9]+)$ ]] || fail "tempo '$tempo' is not a/b=T"
q_num=${BASH_REMATCH[1]} q_den=${BASH_REMATCH[2]} q_bpm=${BASH_REMATCH[3]}

# samples = bars * (m_num/m_den whole notes) / (q_num/q_den whole notes a beat) * 60/bpm * rate
numer=$((bars * m_num * q_den * 60 * rate))
denom=$((m_den * q_num * q_bpm))
((numer % denom == 0)) || fail "the loop is not a whole number of samples at $rate Hz; pick another tempo"
loop=$((numer / denom))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# abc2midi reports bars of the wrong length as warnings: treat them as errors, they shift the loop.
abc2midi "$abc" -o "$work/tune.mid" >"$work/abc2midi.log" 2>&1 || { cat "$work/abc2midi.log" >&2; fail "abc2midi failed"; }
if grep -Eiq 'warning|error' "$work/abc2midi.log"; then
    grep -Ei 'warning|error' "$work/abc2midi.log" >&2
    fail "abc2midi complained"
fi

fluidsynth -ni -q -g 0.5 -O s24 -r $rate -F "$work/render.wav" "$soundfont" "$work/tune.mid" >/dev/null 2>"$work/fluidsynth.log" \
    || { cat "$work/fluidsynth.log" >&2; fail "fluidsynth failed"; }

# The last note must end in the loop's last bar: otherwise "loop-bars" does not match the tune.
division=$(mftext "$work/tune.mid" | sed -n 's/.*division=\([0-9]*\).*/\1/p')
last_off=$(mftext "$work/tune.mid" | awk -F'[= ]+' '/Note off/ { t = $2 + 0; if (t > m) m = t } END { print m + 0 }')
bar_ticks=$((4 * division * m_num / m_den))
loop_ticks=$((bars * bar_ticks))
((last_off > loop_ticks - bar_ticks && last_off <= loop_ticks + 4)) ||
    fail "the notes end at tick $last_off, not in bar $bars (ending at tick $loop_ticks)"

rendered=$(soxi -s "$work/render.wav")
((rendered > loop && rendered < 2 * loop)) || fail "rendered $rendered samples for a loop of $loop"

sox "$work/render.wav" "$work/body.wav" trim 0 "${loop}s"
sox "$work/render.wav" "$work/ringout.wav" trim "${loop}s"
sox -m -v 1 "$work/body.wav" -v 1 "$work/ringout.wav" -b 16 "$work/loop.wav" gain -n -1
[[ $(soxi -s "$work/loop.wav") == "$loop" ]] || fail "loop length mismatch"

mkdir -p "$(dirname "$out")"
lame --quiet -V2 "$work/loop.wav" "$work/out.mp3"
mv "$work/out.mp3" "$out"
