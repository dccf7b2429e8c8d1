#!/usr/bin/env bash
# loop_join.sh MUSIC.mp3 [WINDOW]
# Measures the join of a looping track. Decodes it gaplessly, puts its last WINDOW frames
# (default 256, 5.8 ms) before its first WINDOW frames, and looks at the join the way a click
# shows: as a spike in the second difference s[n] - 2 s[n-1] + s[n-2], which is small wherever a
# waveform runs on smoothly. Prints, in 16-bit units and for the worse channel,
#   frames=N jump=|last - first| join_d2=... rms_d2=... (around the join) ratio=join_d2/rms_d2
# and exits 1 when the ratio is above 3: a join that stands out from the music around it.
set -euo pipefail
mp3=$1
window=${2:-256}
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
ffmpeg -v error -nostdin -i "$mp3" -f s16le -acodec pcm_s16le -ac 2 -y "$raw"
frames=$(($(stat -c %s "$raw") / 4))
((frames > 2 * window)) || { echo "loop_join: $mp3: too short" >&2; exit 1; }
{ tail -c $((window * 4)) "$raw"; head -c $((window * 4)) "$raw"; } |
    od -An -v -t d2 -w4 |
    awk -v n="$window" -v frames="$frames" '
        function abs(x) { return x < 0 ? -x : x }
        { l[NR] = $1; r[NR] = $2 }
        END {
            # frames n and n+1 straddle the join: their second differences span it
            for (i = 3; i <= 2 * n; i++) {
                dl = l[i] - 2 * l[i-1] + l[i-2]; dr = r[i] - 2 * r[i-1] + r[i-2]
                d = abs(dl) > abs(dr) ? abs(dl) : abs(dr)
                if (i == n + 1 || i == n + 2) { if (d > join) join = d }
                else { sum += dl * dl + dr * dr; count += 2 }
            }
            rms = sqrt(sum / count); if (rms < 1) rms = 1
            jump = abs(l[n+1] - l[n]); if (abs(r[n+1] - r[n]) > jump) jump = abs(r[n+1] - r[n])
            ratio = join / rms
            printf "frames=%d jump=%d join_d2=%d rms_d2=%.1f ratio=%.2f\n", frames, jump, join, rms, ratio
            exit (ratio > 3)
        }'
