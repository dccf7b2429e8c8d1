#!/usr/bin/env bash
# record.sh LEVEL NUT FILE [SEED] [BUILD_DIR]: plays one level in a window and keeps the play as the
# replay FILE, then plays it back headless and writes its outcome line to FILE's .outcome beside it
# (the form the tests in tests/replays compare against). Without SEED the play gets a fresh one,
# which the replay records.
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: record.sh LEVEL NUT FILE [SEED] [BUILD_DIR]" >&2; exit 2; }
level=$1 nut=$2 file=$3 seed=${4:-} build=${5:-$(cd "$(dirname "$0")/.." && pwd)/build/release}
args=(--level "$level" --nut "$nut" --record "$file")
[[ -n $seed ]] && args+=(--seed "$seed")
"$build/quillaby" "${args[@]}"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/quillaby" --headless --data-dir "$data" --replay "$file" --outcome 2>/dev/null |
    grep '^{"result"' > "${file%.replay}.outcome"
cat "${file%.replay}.outcome"
