#!/usr/bin/env bash
# box2d_pin.sh TARBALL WORK: scripts/fetch-source takes Box2D only as cmake/Box2D.pin pins it. The
# pinned tarball (the one the build's tree came from) unpacks into a tree of the pinned sources;
# a copy with one byte changed is refused with one line that says what was found and how to move
# the pin, and leaves no tree behind. Nothing is fetched from the archive.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tarball=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

QUILLABY_CACHE=$work/good "$root/scripts/fetch-source" --tarball "$tarball" box2d >"$work/good.out"
tree=$(cat "$work/good.out")
[ -f "$tree/include/box2d/box2d.h" ] || { echo "FAIL: the pinned tarball gave no tree ($tree)"; exit 1; }

cp "$tarball" "$work/changed.tar.gz"
byte=$(od -An -tu1 -j 4096 -N 1 "$work/changed.tar.gz" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$work/changed.tar.gz" bs=1 seek=4096 conv=notrunc status=none
status=0
QUILLABY_CACHE=$work/changed "$root/scripts/fetch-source" --tarball "$work/changed.tar.gz" box2d \
    >"$work/changed.out" 2>"$work/changed.err" || status=$?
said=$(cat "$work/changed.err")
found=$(sha256sum "$work/changed.tar.gz" | cut -d ' ' -f 1)
[ "$status" -eq 1 ] || { echo "FAIL: a changed tarball gave exit $status: $said"; exit 1; }
[ "$(wc -l <"$work/changed.err")" -eq 1 ] || { echo "FAIL: the refusal is not one line: $said"; exit 1; }
for wanted in "refusing box2d_2.4.1.orig.tar.gz" "$found" "cmake/Box2D.pin pins" "move the pin"; do
    [[ $said == *"$wanted"* ]] || { echo "FAIL: the refusal does not say '$wanted': $said"; exit 1; }
done
[ ! -s "$work/changed.out" ] && ! compgen -G "$work/changed/sources/box2d-*/" >/dev/null ||
    { echo "FAIL: a refused tarball left a tree"; exit 1; }
echo "refused as it should be: $said"
