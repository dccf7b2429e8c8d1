#!/usr/bin/env bash
# check_asset_cache.sh ASSET_CACHE_TOOL
# The cache the build trees share their rendered assets through: a file made once is copied to the
# next tree without running its command; a change of an input or of the recipe makes it again; a
# cache that cannot be written to, or none at all, still gives the file.
set -uo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# A "renderer" that counts its runs and writes its input's text with the option it was given.
cat >"$work/render" <<'EOF'
#!/usr/bin/env bash
echo run >>"$COUNT"
{ echo "$1"; cat "$2"; } >"$3"
EOF
chmod +x "$work/render"
export COUNT=$work/runs
runs() { [[ -f $COUNT ]] && wc -l <"$COUNT" | tr -d ' ' || echo 0; }
make() {  # make CACHE OUT OPTION INPUT
    bash "$tool" "$1" "$2" "renderer 1.0 $3" "$4" -- "$work/render" "$3" "$4" "$2"
}

echo "<svg>one</svg>" >"$work/picture.svg"
cache=$work/cache
make "$cache" "$work/release/images/p160.png" -z1 "$work/picture.svg" || fail "first make failed"
make "$cache" "$work/asan/images/p160.png" -z1 "$work/picture.svg" || fail "second make failed"
[[ $(runs) == 1 ]] || fail "the second tree ran the command again ($(runs) runs)"
cmp -s "$work/release/images/p160.png" "$work/asan/images/p160.png" || fail "the copy differs from the file made"

make "$cache" "$work/tsan/images/p240.png" -z1.5 "$work/picture.svg"
[[ $(runs) == 2 ]] || fail "another option was taken from the cache"
echo "<svg>two</svg>" >"$work/picture.svg"
make "$cache" "$work/tsan/images/p160.png" -z1 "$work/picture.svg"
[[ $(runs) == 3 ]] || fail "a changed input was taken from the cache"
grep -q two "$work/tsan/images/p160.png" || fail "the changed input did not reach the file"

# A cache that cannot be written to (a file where its folder should be, which stops root too):
# the file is made all the same, and that it is not kept is said; "none": made, nothing kept.
: >"$work/not-a-folder"
out=$(make "$work/not-a-folder" "$work/web/p160.png" -z1 "$work/picture.svg" 2>&1) || fail "an unwritable cache failed the build: $out"
[[ -s $work/web/p160.png ]] || fail "no file with an unwritable cache"
[[ $out == *"not kept"* ]] || fail "an unwritable cache was passed over silently: $out"
before=$(find "$cache" -type f | wc -l)
make none "$work/plain/p160.png" -z1 "$work/picture.svg" || fail "make without a cache failed"
[[ -s $work/plain/p160.png && $(find "$cache" -type f | wc -l) == "$before" ]] || fail "none kept a file or made none"

# A command that fails fails the rule, and leaves nothing in the cache.
if bash "$tool" "$cache" "$work/bad.png" "broken" "$work/picture.svg" -- false 2>/dev/null; then
    fail "a failing command passed"
fi
[[ $(find "$cache" -type f | wc -l) == "$before" ]] || fail "a failing command left a file in the cache"

[[ $status == 0 ]] && echo "asset cache: shared, remade on change, safe without a cache"
exit $status
