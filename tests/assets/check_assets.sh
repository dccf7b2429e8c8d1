#!/usr/bin/env bash
# check_assets.sh ASSET_DIR
# Every shipped sound decodes and has its kind's length, both fonts are the typefaces they are
# named for and carry their licences, the launch picture exists at its three densities, and the
# campaign film is the kind of file the video screen plays.
set -uo pipefail
dir=$1
failures=0
bad() { echo "FAIL: $*"; failures=$((failures + 1)); }

nonempty() { [[ -s $1 ]] || { bad "$1 is missing or empty"; return 1; }; }

# name, shortest and longest length in seconds
sounds=(
    "menuMusic 30 600" "gameMusic 30 600"
    "buttonpress 0.01 3" "crack1 0.01 3" "crack2 0.01 3" "crack3 0.01 3" "drop1 0.01 3" "drop2 0.01 3"
    "explode1 0.01 3" "seesaw1 0.01 3" "seesaw2 0.01 3" "seesaw3 0.01 3" "spinner1 0.01 3"
    "success 0.01 3" "fail 0.01 3"
)
for entry in "${sounds[@]}"; do
    read -r name shortest longest <<<"$entry"
    file=$dir/Sound/$name.mp3
    nonempty "$file" || continue
    codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate -of default=nk=1:nw=1 "$file" | paste -sd,)
    [[ $codec == "mp3,44100" ]] || { bad "$file: stream is '$codec', not 44.1 kHz MP3"; continue; }
    # decode it all: a broken frame anywhere is an error, and the decoded length is the real one
    seconds=$(ffmpeg -v error -xerror -nostdin -i "$file" -f s16le -ac 1 - 2>/dev/null | wc -c | awk '{ print $1 / 2 / 44100 }')
    awk -v s="$seconds" -v lo="$shortest" -v hi="$longest" 'BEGIN { exit !(s >= lo && s <= hi) }' ||
        bad "$file: decodes to $seconds s, expected $shortest..$longest s"
    # the encoder's header gives the length it wrote (with its delay and padding, under 0.06 s):
    # a file that decodes to less has lost its end
    header=$(ffprobe -v error -show_entries format=duration -of default=nk=1:nw=1 "$file")
    awk -v s="$seconds" -v h="$header" 'BEGIN { exit !(s <= h && h - s < 0.06) }' ||
        bad "$file: decodes to $seconds s of the $header s its header promises: truncated"
    peak=$(sox "$file" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
    awk -v p="$peak" 'BEGIN { exit !(p > -30) }' || bad "$file: peak $peak dB, nearly silent"
done

for font in "Marker.otf|Comic Neue" "Digital.ttf|DSEG7 Classic"; do
    file=$dir/fonts/${font%%|*}
    family=${font#*|}
    nonempty "$file" || continue
    nonempty "${file%.*}-LICENSE.txt" && { grep -q "OFL\|Open Font License" "${file%.*}-LICENSE.txt" || bad "${file%.*}-LICENSE.txt names no licence"; }
    found=$(fc-scan --format '%{family}\n' "$file" | head -n1)
    [[ $found == "$family"* ]] || bad "$file is the typeface '$found', not '$family'"
done

# The launch picture's text is set in Comic Neue; a missing font would silently become another one.
[[ $(fc-match --format '%{family}' 'Comic Neue:bold') == "Comic Neue"* ]] || bad "fontconfig does not find Comic Neue"

for size in "160 480 320" "240 720 480" "320 960 640"; do
    read -r dpi width height <<<"$size"
    file=$dir/images/brackenfold$dpi.png
    nonempty "$file" || continue
    # PNG: 8-byte signature, then the IHDR chunk with width and height as big-endian 32-bit numbers
    read -r w h < <(od -An -v -j16 -N8 -t u1 "$file" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [[ "$w $h" == "$width $height" ]] || bad "$file is ${w}x$h, expected ${width}x$height"
done

# The campaign film: H.264 and AAC in MP4, at least 960x540, 30 frames a second, 30 to 60 s, every
# frame decodable, and a tune that can be heard.
film=$dir/html/pimbo2_1.mp4
if nonempty "$film"; then
    video=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,avg_frame_rate -of default=nk=1:nw=1 "$film" | paste -sd,)
    IFS=, read -r vcodec vwidth vheight vrate <<<"$video"
    [[ $vcodec == h264 && $vrate == 30/1 ]] || bad "$film: video is '$video', not H.264 at 30 frames a second"
    ((vwidth >= 960 && vheight >= 540)) || bad "$film: ${vwidth}x$vheight is smaller than 960x540"
    acodec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nk=1:nw=1 "$film")
    [[ $acodec == aac ]] || bad "$film: sound is '$acodec', not AAC"
    [[ $(ffprobe -v error -show_entries format=format_name -of default=nk=1:nw=1 "$film") == *mp4* ]] || bad "$film is not MP4"
    frames=$(ffmpeg -v error -xerror -nostdin -i "$film" -map 0:v -f null - 2>&1 >/dev/null | wc -l)
    ((frames == 0)) || bad "$film: the video does not decode cleanly"
    seconds=$(ffprobe -v error -show_entries format=duration -of default=nk=1:nw=1 "$film")
    awk -v s="$seconds" 'BEGIN { exit !(s >= 30 && s <= 60) }' || bad "$film lasts $seconds s, not 30..60 s"
    peak=$(ffmpeg -v error -nostdin -i "$film" -map 0:a -f wav - 2>/dev/null | sox -t wav - -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
    awk -v p="$peak" 'BEGIN { exit !(p > -30) }' || bad "$film: sound peaks at $peak dB, nearly silent"
fi

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "all shipped assets present and well-formed"
