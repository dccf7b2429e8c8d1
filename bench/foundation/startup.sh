#!/usr/bin/env bash
# Start-up and memory of the game, headless, side by side with a bare SDL program.
#   bench/foundation/startup.sh [BUILD_DIR]      (default build/release)
# Prints hyperfine's comparison (the ratio is what matters) and the resident memory after start-up
# with every sound open.
set -euo pipefail
build=${1:-build/release}
picture=$build/assets/images/brackenfold160.png
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export SDL_AUDIODRIVER=dummy
hyperfine -N --warmup 5 --runs 40 \
    -n "bare SDL: window, renderer, one picture" "$build/bench/bare_launch $picture --headless" \
    -n "quillaby: first launch frame" "$build/quillaby --headless --frames 1 --data-dir $data"
# 70 updates: past the launch picture's 2000 ms, every sound opened and decoded.
kb=$(/usr/bin/time -f %M "$build/quillaby" --headless --frames 70 --data-dir "$data" 2>&1 >/dev/null | tail -1)
echo "resident memory after start-up: $((kb / 1024)) MB (peak RSS, ${kb} kB)"
