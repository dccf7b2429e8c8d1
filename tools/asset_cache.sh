#!/usr/bin/env bash
# asset_cache.sh CACHE OUTPUT RECIPE INPUT... -- COMMAND [ARG...]
#
# Makes OUTPUT with COMMAND and keeps a copy of it in the folder CACHE, named by a digest of RECIPE
# (the tools' versions and options, as the build rule writes them) and of every INPUT's content.
# When that copy is there already, another build tree (release, asan, tsan, web) made the same file
# from the same sources: it is copied to OUTPUT and COMMAND does not run. CACHE "none" only runs
# COMMAND. A cache that cannot be written to is passed over, saying so; the build goes on.
set -euo pipefail

(($# >= 4)) || { echo "usage: asset_cache.sh CACHE OUTPUT RECIPE INPUT... -- COMMAND..." >&2; exit 2; }
cache=$1 output=$2 recipe=$3
shift 3
inputs=()
while (($#)) && [[ $1 != -- ]]; do inputs+=("$1"); shift; done
(($# >= 2)) || { echo "asset_cache: no command after --" >&2; exit 2; }
shift

mkdir -p -- "$(dirname -- "$output")"
[[ $cache != none ]] || exec "$@"

key=$({ printf '%s\n' "$recipe"; sha256sum -- "${inputs[@]}" | cut -d' ' -f1; } | sha256sum | cut -d' ' -f1)
name=${output##*/} ext=
[[ $name == *.* ]] && ext=.${name##*.}
kept=$cache/${key:0:2}/$key$ext

if [[ -f $kept ]]; then
    tmp=$output.cached.$$
    if cp -- "$kept" "$tmp" && mv -f -- "$tmp" "$output"; then
        touch -c -- "$kept"   # used: what is left unused for long goes (cmake/Assets.cmake)
        exit 0
    fi
    rm -f -- "$tmp"
fi

"$@"
[[ -f $output ]] || { echo "asset_cache: the command made no $output" >&2; exit 1; }
if mkdir -p -- "${kept%/*}" && tmp=$(mktemp -- "${kept%/*}/.new.XXXXXX") 2>/dev/null; then
    cp -- "$output" "$tmp" && mv -f -- "$tmp" "$kept" || { rm -f -- "$tmp"; echo "asset_cache: could not keep $output in $cache" >&2; }
else
    echo "asset_cache: could not write to $cache; $output is not kept" >&2
fi
