#!/usr/bin/env bash
# make_film.sh FILM_DIR OUT.mp4
# Makes the campaign film from FILM_DIR/storyboard.txt: each scene's SVG background rendered by
# rsvg-convert and panned, its actor moved across it, its words in the caption band, the scenes
# cross-faded into one another over one second, the last picture held at the end; the sound is FILM_DIR/film.abc rendered as the
# game's music is (abc2midi, fluidsynth with the General MIDI font), cut to the film's length
# with a fade. H.264 and AAC in MP4, 960x540 at 30 frames a second.
set -euo pipefail

dir=$1
out=$2
soundfont=${QUILLABY_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
fps=30 width=960 height=540 fade=1

fail() { echo "make_film: $*" >&2; exit 1; }
is_number() { [[ $1 =~ ^-?[0-9]+(\.[0-9]+)?$ ]]; }
xml_escape() { local s=${1//&/&amp;}; s=${s//</&lt;}; s=${s//>/&gt;}; printf '%s' "$s"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inputs=() filters=() count=0 scenes=0 offset=0 total=0
# add_input FILE SECONDS: a still picture as a video stream of SECONDS; its index is in $input.
add_input() { inputs+=(-loop 1 -framerate $fps -t "$2" -i "$1"); input=$count; count=$((count + 1)); }
while read -r name seconds px0 py0 px1 py1 actor ax0 ay0 ax1 ay1 bob words; do
    [[ -z $name || $name == \#* ]] && continue
    for v in "$seconds" "$px0" "$py0" "$px1" "$py1" "$ax0" "$ay0" "$ax1" "$ay1" "$bob"; do
        is_number "$v" || fail "storyboard scene '$name': '$v' is not a number"
    done
    [[ -f $dir/$name.svg ]] || fail "storyboard scene '$name' has no $name.svg"
    [[ -n $words ]] || fail "storyboard scene '$name' has no words"
    i=$scenes
    rsvg-convert -z 1 -o "$work/$name.png" "$dir/$name.svg"
    sed "s|@WORDS@|$(xml_escape "$words" | sed 's/[|\\&]/\\&/g')|" "$dir/caption.svg" >"$work/caption$i.svg"
    rsvg-convert -z 1 -o "$work/caption$i.png" "$work/caption$i.svg"

    # p runs from 0 to 1 over the scene; the pan eases in and out, actors walk at an even pace.
    p="(t/$seconds)" ease="($p*$p*(3-2*$p))"
    add_input "$work/$name.png" "$seconds"
    filters+=("[$input:v]crop=$width:$height:x='$px0+($px1-($px0))*$ease':y='$py0+($py1-($py0))*$ease',format=rgba[bg$i]")
    layer="bg$i"
    if [[ $actor != - ]]; then
        [[ -f $dir/$actor.svg ]] || fail "storyboard scene '$name': no actor $actor.svg"
        [[ -f $work/actor-$actor.png ]] || rsvg-convert -z 1 -o "$work/actor-$actor.png" "$dir/$actor.svg"
        add_input "$work/actor-$actor.png" "$seconds"
        filters+=("[$layer][$input:v]overlay=x='$ax0+($ax1-($ax0))*$p':y='$ay0+($ay1-($ay0))*$p-$bob*abs(sin(t*PI*2.5))':eval=frame[act$i]")
        layer="act$i"
    fi
    add_input "$work/caption$i.png" "$seconds"
    filters+=("[$input:v]format=rgba,fade=t=in:st=0.4:d=0.8:alpha=1[cap$i]")
    filters+=("[$layer][cap$i]overlay=0:0,fps=$fps,format=yuv420p,setsar=1[s$i]")

    if ((i == 0)); then
        filters+=("[s0]null[x0]")
    else
        filters+=("[x$((i - 1))][s$i]xfade=transition=fade:duration=$fade:offset=$offset[x$i]")
    fi
    offset=$(awk -v o="$offset" -v s="$seconds" -v f="$fade" 'BEGIN { print o + s - f }')
    total=$(awk -v o="$offset" -v f="$fade" 'BEGIN { print o + f }')
    scenes=$((scenes + 1))
done <"$dir/storyboard.txt"
((scenes > 0)) || fail "the storyboard has no scenes"
last=$((scenes - 1))
# It fades in from black but not out: the box on the screen keeps the last picture when it ends.
filters+=("[x$last]fade=t=in:st=0:d=0.8[video]")

# The tune: a warning from abc2midi means a bar of the wrong length, which shifts the voices apart.
abc2midi "$dir/film.abc" -o "$work/film.mid" >"$work/abc2midi.log" 2>&1 || { cat "$work/abc2midi.log" >&2; fail "abc2midi failed"; }
if grep -Eiq 'warning|error' "$work/abc2midi.log"; then
    grep -Ei 'warning|error' "$work/abc2midi.log" >&2
    fail "abc2midi complained about film.abc"
fi
fluidsynth -ni -q -g 0.5 -r 44100 -F "$work/render.wav" "$soundfont" "$work/film.mid" >/dev/null 2>"$work/fluidsynth.log" \
    || { cat "$work/fluidsynth.log" >&2; fail "fluidsynth failed"; }
rendered=$(soxi -D "$work/render.wav")
awk -v r="$rendered" -v t="$total" 'BEGIN { exit !(r >= t) }' || fail "film.abc lasts ${rendered} s, the film $total s"
sox "$work/render.wav" -b 16 "$work/tune.wav" trim 0 "$total" fade t 0.05 "$total" 2.5 gain -n -1

audio=$count
graph=$(IFS=';'; echo "${filters[*]}")
mkdir -p "$(dirname "$out")"
ffmpeg -nostdin -hide_banner -loglevel error -y "${inputs[@]}" -i "$work/tune.wav" \
    -filter_complex "$graph" -map "[video]" -map "$audio:a" \
    -c:v libx264 -preset medium -crf 21 -pix_fmt yuv420p -r $fps -g $((2 * fps)) \
    -c:a aac -b:a 128k -ar 44100 -t "$total" -movflags +faststart "$work/film.mp4"
mv "$work/film.mp4" "$out"
