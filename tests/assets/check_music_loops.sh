#!/usr/bin/env bash
# check_music_loops.sh LOOP_JOIN_TOOL SOUND_DIR
# The music repeats for as long as a screen lasts: the step from each track's last sample back to
# its first must be no larger than the steps around it, or every repeat clicks.
set -uo pipefail
tool=$1
dir=$2
status=0
for tune in menuMusic gameMusic; do
    if report=$(bash "$tool" "$dir/$tune.mp3"); then
        echo "$tune: $report"
    else
        echo "FAIL: $tune clicks where it loops: $report"
        status=1
    fi
done
exit $status
