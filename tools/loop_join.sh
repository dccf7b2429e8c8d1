#!/usr/bin/env bash
# loop_join.sh MUSIC.mp3 [WINDOW]
# Measures the join of a looping track: decodes it gaplessly and compares the step from its
# last sample to its first with the sample-to-sample steps on either side of the join.
# Prints "frames=N jump=J max_step=M mean_step=S" (16-bit units, worst channel) and exits 1
# when the jump is larger than any step within WINDOW frames (default 1024) of the join: a click.
set -euo pipefail
mp3=$1
window=${2:-1024}
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
ffmpeg -v error -nostdin -i "$mp3" -f s16le -acodec pcm_s16le -ac 2 -y "$raw"
bytes=$(stat -c %s "$raw")
frames=$((bytes / 4))
((frames > 2 * window)) || { echo "loop_join: $mp3: too short" >&2; exit 1; }
{ tail -c $((window * 4)) "$raw"; head -c $((window * 4)) "$raw"; } |
    od -An -v -t d2 -w4 |
    awk -v n="$window" -v frames="$frames" '
        { l[NR] = $1; r[NR] = $2 }
        function abs(x) { return x < 0 ? -x : x }
        END {
            max = 0; sum = 0; count = 0
            for (i = 2; i <= 2 * n; i++) {
                if (i == n + 1) continue            # the join itself
                d = abs(l[i] - l[i-1]); if (abs(r[i] - r[i-1]) > d) d = abs(r[i] - r[i-1])
                if (d > max) max = d
                sum += d; count++
            }
            jump = abs(l[n+1] - l[n]); if (abs(r[n+1] - r[n]) > jump) jump = abs(r[n+1] - r[n])
            printf "frames=%d jump=%d max_step=%d mean_step=%.1f\n", frames, jump, max, sum / count
            exit (jump > max)
        }'
