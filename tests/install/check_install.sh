#!/usr/bin/env bash
# check_install.sh BUILD_DIR
# Installs the build into a temporary prefix and runs the installed game headless from the PATH
# for a few frames; validates the desktop entry and the metainfo; checks the icons. Then makes
# the Debian package, checks it with lintian (nothing reported, pedantic tags included), unpacks
# it and runs the game from it the same way.
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
bad() { echo "FAIL: $*"; failures=$((failures + 1)); }
app=com.corvyn.Quillaby

# check_tree ROOT: the installed files under ROOT/usr, and the game run from ROOT/usr/games.
check_tree() {
    local root=$1 share=$1/usr/share
    [[ -x $root/usr/games/quillaby ]] || { bad "$root: no usr/games/quillaby"; return; }
    [[ -s $share/man/man6/quillaby.6.gz ]] || bad "$root: no manual page"
    [[ -s $share/doc/quillaby/copyright && -s $share/doc/quillaby/changelog.gz ]] || bad "$root: no copyright or changelog"
    # The fonts are links to the files of their packages, resolved as an installation at /usr
    # would resolve them; the tree's own links are then pointed there, so the run below has them.
    local font link target
    for font in Marker.otf Digital.ttf; do
        link=$share/quillaby/assets/fonts/$font
        target=$(readlink "$link") || { bad "$root: font $font is not a link"; continue; }
        [[ $target == /* ]] || target=$(realpath -m "/usr/share/quillaby/assets/fonts/$target")
        if [[ -s $target ]]; then ln -sfn "$target" "$link"; else bad "$root: font $font does not lead to its file"; fi
    done
    desktop-file-validate "$share/applications/$app.desktop" || bad "$root: desktop entry does not validate"
    appstreamcli validate --no-net "$share/metainfo/$app.metainfo.xml" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log"; bad "$root: metainfo does not validate"; }
    for size in 16 24 32 48 64 128 256 512; do
        [[ -s $share/icons/hicolor/${size}x${size}/apps/quillaby.png ]] || bad "$root: no ${size}x${size} icon"
    done
    [[ -s $share/icons/hicolor/scalable/apps/quillaby.svg ]] || bad "$root: no scalable icon"
    [[ -s $share/quillaby/assets/images/buttons/playButton160.png ]] || bad "$root: assets missing"

    # From another folder, by name from the PATH, as a player would start it.
    mkdir -p "$work/elsewhere"
    local status
    (cd "$work/elsewhere" && PATH="$root/usr/games:$PATH" quillaby --headless --frames 90 \
        --data-dir "$work/data-$(basename "$root")" --screenshot "$work/shot.png") >"$work/run.log" 2>&1
    status=$?
    [[ $status -eq 0 ]] || { cat "$work/run.log"; bad "$root: the installed game exited with $status"; }
    if grep -q "loading" "$work/run.log"; then
        cat "$work/run.log"
        bad "$root: the installed game could not load its assets"
    fi
    [[ -s $work/shot.png ]] || bad "$root: no frame was drawn"
    rm -f "$work/shot.png"
}

cmake --install "$build" --prefix "$work/prefix/usr" >/dev/null || bad "cmake --install failed"
check_tree "$work/prefix"

if cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
    if [[ -z $deb ]]; then
        bad "cpack made no .deb"
    else
        depends=$(dpkg-deb -f "$deb" Depends)
        [[ $depends == *libsdl2-2.0-0* && $depends == *libsdl2-mixer-2.0-0* ]] ||
            bad "package dependencies lack SDL: $depends"
        [[ -n $(dpkg-deb -c "$deb" | grep usr/games/quillaby) ]] || bad "the package has no usr/games/quillaby"
        ls "$work"/package/*dbgsym*.ddeb >/dev/null 2>&1 || bad "no package of debug symbols"
        lintian --pedantic "$deb" >"$work/lintian.log" 2>&1
        if grep -E '^[EW]: ' "$work/lintian.log"; then bad "lintian reports errors or warnings"; fi
        dpkg-deb -x "$deb" "$work/unpacked" || bad "dpkg-deb -x failed"
        file "$work/unpacked/usr/games/quillaby" | grep -q ", stripped" || bad "the packaged game is not stripped"
        check_tree "$work/unpacked"
    fi
else
    cat "$work/cpack.log"
    bad "cpack failed"
fi

[[ $failures -eq 0 ]] && echo "install: all checks passed"
exit $((failures > 0))
