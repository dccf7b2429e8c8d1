#!/usr/bin/env bash
# make_corpus.sh [BUILD_DIR]: records the corpus (tests/replays/corpus.txt) anew with the native
# replay checker: one line a play, its outcome and its bodies' digests. Run it after the nine
# replays were made anew (tools/make_replays.sh) or the play changed on purpose; the suite then
# checks that the arm64 and wasm32 builds give the very same lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
"$build/tests/playalone/quillaby-replay-check" --corpus "$root/tests/replays" > "$root/tests/replays/corpus.txt.new"
mv "$root/tests/replays/corpus.txt.new" "$root/tests/replays/corpus.txt"
wc -l < "$root/tests/replays/corpus.txt" | xargs echo "plays recorded:"
