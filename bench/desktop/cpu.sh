#!/usr/bin/env bash
# Process CPU of the game in a real window, software renderer, over 10 s each, side by side with
# a bare SDL program that waits on events:
#   idle menu (its music playing, as the game starts), the idle menu with the music switched off in
#   the options, hidden (unmapped) window, a play drawn with and without interpolation.
#   bench/desktop/cpu.sh [BUILD_DIR] [OTHER_GAME]
# BUILD_DIR defaults to build/release; the script runs itself under Xvfb, and the sound goes to a
# PulseAudio of its own with a null sink, as on a desktop with a sound server. OTHER_GAME, an
# executable of another build, has its idle menu and hidden window measured in the same run.
# Prints each run's share of one core and the ratios that matter.
set -euo pipefail
build=$(realpath "${1:-build/release}")
source_dir=$(realpath "$(dirname "$0")/../..")
if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$build" "${2:-}"
fi
other=${2:-}
export SDL_RENDER_DRIVER=software
seconds=10
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n ${pulse:-} ]] && kill "$pulse" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A sound server of the run's own, playing into a null sink.
mkdir -p "$work/pulse"
HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --load=module-null-sink --load="module-native-protocol-unix socket=$work/pulse/native" >"$work/pulse.log" 2>&1 &
pulse=$!
export PULSE_SERVER=unix:$work/pulse/native SDL_AUDIODRIVER=pulseaudio
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

# CPU time of every thread of a process, in nanoseconds.
cpu_ns() {
    local total=0 ns
    for stat in /proc/"$1"/task/*/schedstat; do
        read -r ns _ <"$stat" || continue
        total=$((total + ns))
    done
    echo "$total"
}
# share_of_core PID: per mille of one core used over the next $seconds seconds.
share_of_core() {
    local before after
    before=$(cpu_ns "$1")
    sleep "$seconds"
    after=$(cpu_ns "$1")
    echo $(((after - before) / (seconds * 1000000)))
}
start() {
    "$@" >"$work/log.$#" 2>&1 &
    pids+=($!)
    echo $!
}
stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
permille() { printf "%d.%d %%" $(($1 / 10)) $(($1 % 10)); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.2fx", a / b }'; }

bare=$(start "$build/bench/bare_window_wait" "$build/assets/images/menuBackground160.png")
sleep 2
bare_idle=$(share_of_core "$bare")
stop "$bare"

# menu_and_hidden GAME...: the idle menu's share, then the unmapped window's, as "MENU HIDDEN".
menu_and_hidden() {
    local game window menu hidden
    game=$(start "$@" --data-dir "$work/data")
    sleep 9   # launch picture, splash screen, then the menu
    menu=$(share_of_core "$game")
    window=$(xdotool search --pid "$game" | head -n 1)
    xdotool windowunmap "$window"
    sleep 1
    hidden=$(share_of_core "$game")
    stop "$game"
    echo "$menu $hidden"
}
read -r menu hidden < <(menu_and_hidden "$build/quillaby")
# The same menu with the music off (the options' choice, in a store of its own): nothing sounds.
"$build/quillaby" --headless --frames 5 --data-dir "$work/quiet" >/dev/null 2>&1
sqlite3 "$work/quiet/diskCache.sqlite" "UPDATE kv SET value = 0 WHERE key = 'options_music'"
quiet=$(start "$build/quillaby" --data-dir "$work/quiet")
sleep 9
silent_menu=$(share_of_core "$quiet")
stop "$quiet"
if [[ -n $other ]]; then
    read -r other_menu other_hidden < <(menu_and_hidden "$other" --assets "$build/assets")
fi

# A replay of a long play (about 36 s), drawn in a window on the real clock.
replay=$source_dir/tests/replays/level1-nut3.replay
smooth=$(start "$build/quillaby" --data-dir "$work/data" --replay "$replay")
sleep 2
with=$(share_of_core "$smooth")
stop "$smooth"
plain=$(start "$build/quillaby" --data-dir "$work/data" --replay "$replay" --no-interpolation)
sleep 2
without=$(share_of_core "$plain")
stop "$plain"

echo "process CPU over ${seconds} s, share of one core (software renderer)"
echo "  bare SDL window waiting on events   $(permille "$bare_idle")"
echo "  idle menu                           $(permille "$menu")    (target under 0.5 %)"
echo "  idle menu, music off                $(permille "$silent_menu")"
echo "  hidden window                       $(permille "$hidden")    (target under 0.3 %)"
if [[ -n $other ]]; then
    echo "  $other: idle menu $(permille "$other_menu"), hidden window $(permille "$other_hidden")"
    echo "this build against it: idle menu $(ratio "$menu" "$other_menu"), hidden $(ratio "$hidden" "$other_hidden")"
fi
echo "  play, interpolated                  $(permille "$with")"
echo "  play, each update as it is          $(permille "$without")"
echo "play with interpolation against without: $(ratio "$with" "$without")   (target at most 1.30x)"
echo "idle menu against the bare window: +$(permille $((menu - bare_idle))) of a core"
