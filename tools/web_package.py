#!/usr/bin/python3
"""Packages the web build into one folder (web/ in the build folder: build/wasm/web): the page, the
game's script and module under content-hashed names, one asset package per density (160, 240, 320)
and one shared package (fonts, sounds, everything without a density), the film as its own file
(streamed when its screen opens), the launch and turn pictures (as WebP), the icons, the service worker and the manifest when the page folder
has them, and a .gz and a .br sibling of every file worth compressing.

Does nothing when none of its inputs changed since the last run."""
import argparse
import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

DENSITIES = (160, 240, 320)
DENSITY_PICTURE = re.compile(r"(160|240|320)(_[A-Za-z]+)?\.png$")
FILM = re.compile(r"\.(mp4|webm)$")
COMPRESSIBLE = {".html", ".js", ".wasm", ".data", ".json", ".webmanifest", ".svg", ".css", ".txt"}
TURN_PICTURE = "images/turnPhone"
LAUNCH_PICTURE = "images/brackenfold320.png"


def digest(path, length=10):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:length]


def hashed_copy(source, out_dir, stem, suffix):
    name = "%s.%s%s" % (stem, digest(source), suffix)
    shutil.copyfile(source, os.path.join(out_dir, name))
    return name


def webp_copy(source, out_dir, stem):
    """The page's own pictures (the launch and turn pictures, shown before the game runs) as lossy
    WebP, about a seventh of the PNG: on a slow network the page's first picture comes sooner."""
    with tempfile.TemporaryDirectory() as work:
        made = os.path.join(work, "picture.webp")
        subprocess.run(["cwebp", "-quiet", "-q", "85", "-m", "6", "-metadata", "none", source, "-o", made], check=True)
        return hashed_copy(made, out_dir, stem, ".webp")


def inputs_digest(paths):
    h = hashlib.sha256()
    for root in paths:
        walk = [(root, [], [""])] if os.path.isfile(root) else os.walk(root)
        for folder, _, names in walk:
            for name in sorted(names):
                path = os.path.join(folder, name) if name else folder
                stat = os.stat(path)
                h.update(("%s %d %d\n" % (path, stat.st_size, stat.st_mtime_ns)).encode())
    return h.hexdigest()


# Not the game's: the build system's own files in the assets folder, and the score service's pages.
SKIPPED = re.compile(r"^(CMakeFiles/|server/|[^/]*\.cmake$)")


def asset_files(asset_dir):
    for folder, _, names in os.walk(asset_dir):
        for name in sorted(names):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, asset_dir).replace(os.sep, "/")
            if not SKIPPED.match(rel):
                yield rel, path


def package(packager, name, files, work, out_dir):
    """Packs files ({path in /assets: source}) into NAME.data with its loader; returns the hashed
    loader's name and the data file's (original, hashed) names."""
    stage = os.path.join(work, name)
    for rel, source in files.items():
        target = os.path.join(stage, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.link(source, target) if os.stat(source).st_dev == os.stat(work).st_dev else shutil.copyfile(source, target)
    data, loader = name + ".data", name + ".loader.js"
    run = subprocess.run([sys.executable, packager, data, "--preload", stage + "@/assets", "--js-output=" + loader,
                          "--no-node"], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise SystemExit("web_package: packing %s failed:\n%s" % (name, run.stderr))
    data_name = hashed_copy(os.path.join(work, data), out_dir, name, ".data")
    loader_name = hashed_copy(os.path.join(work, loader), out_dir, name, ".js")
    return loader_name, data, data_name


def compress(out_dir):
    brotli = shutil.which("brotli")
    for folder, _, names in os.walk(out_dir):
        for name in names:
            path = os.path.join(folder, name)
            # settings.json is the site's to replace: a compressed sibling would outlive it.
            if os.path.splitext(name)[1] not in COMPRESSIBLE or name == "settings.json":
                continue
            with open(path, "rb") as f:
                raw = f.read()
            with open(path + ".gz", "wb") as f:
                f.write(gzip.compress(raw, compresslevel=9, mtime=0))
            if brotli:
                # The packages are mostly PNG and MP3, which brotli's slowest levels hardly shrink
                # further (0.4 % for 15 s on the 320 dpi one); code and text get the best.
                quality = "5" if name.endswith(".data") else "11"
                subprocess.run([brotli, "-f", "-q", quality, "-o", path + ".br", path], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", required=True, help="the game's script (its module lies beside it)")
    parser.add_argument("--assets", required=True, help="the built assets folder")
    parser.add_argument("--page", required=True, help="the page's sources (index.html, page.js, ...)")
    parser.add_argument("--packager", required=True, help="emscripten's file_packager.py")
    parser.add_argument("--out", required=True, help="the folder to fill (replaced whole)")
    args = parser.parse_args()

    wasm = os.path.splitext(args.game)[0] + ".wasm"
    stamp = os.path.join(args.out, ".inputs")
    state = inputs_digest([args.game, wasm, args.assets, args.page, os.path.abspath(__file__)])
    if os.path.exists(stamp) and open(stamp).read() == state:
        return 0
    if not shutil.which("brotli"):
        print("web_package: brotli is missing (scripts/setup installs it)", file=sys.stderr)
        return 1

    new_out = args.out + ".new"
    shutil.rmtree(new_out, ignore_errors=True)
    os.makedirs(new_out)
    files = {"packages": {}, "turn": {}, "film": {}, "located": {}}
    groups = {"shared": {}}
    groups.update({str(d): {} for d in DENSITIES})
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(new_out))) as work:
        for rel, source in asset_files(args.assets):
            if FILM.search(rel):
                stem, suffix = os.path.splitext(os.path.basename(rel))
                os.makedirs(os.path.join(new_out, "film"), exist_ok=True)
                kind = suffix[1:]
                files["film"].setdefault(stem + ".mp4", {})[kind] = "film/" + hashed_copy(
                    source, os.path.join(new_out, "film"), stem, suffix)
                continue
            if rel.startswith("icons/"):
                os.makedirs(os.path.join(new_out, "icons"), exist_ok=True)
                shutil.copyfile(source, os.path.join(new_out, rel))
                continue
            if rel.startswith(TURN_PICTURE):
                dpi = DENSITY_PICTURE.search(rel)
                if dpi:
                    files["turn"][dpi.group(1)] = webp_copy(source, new_out, "turn-" + dpi.group(1))
                continue
            dpi = DENSITY_PICTURE.search(rel)
            groups[dpi.group(1) if dpi else "shared"][rel] = source
        for group, members in groups.items():
            loader, data, data_name = package(args.packager, "assets-" + group, members, work, new_out)
            files["located"][data] = data_name
            if group == "shared":
                files["shared"] = loader
            else:
                files["packages"][group] = loader

    files["located"]["quillaby.wasm"] = hashed_copy(wasm, new_out, "quillaby", ".wasm")
    files["game"] = hashed_copy(args.game, new_out, "quillaby", ".js")
    launch = webp_copy(os.path.join(args.assets, LAUNCH_PICTURE), new_out, "launch")

    page = open(os.path.join(args.page, "index.html")).read()
    extras, register = [], ""
    # settings.json: the site's own settings beside the page (an empty object in the build, for a
    # site to replace), so that the page's look for it never meets a 404.
    for name in ("manifest.webmanifest", "sw.js", "sw-register.js", "settings.json"):
        source = os.path.join(args.page, name)
        if os.path.exists(source):
            shutil.copyfile(source, os.path.join(new_out, name))
    if os.path.exists(os.path.join(new_out, "manifest.webmanifest")):
        extras.append('<link rel="manifest" href="manifest.webmanifest">')
    if os.path.exists(os.path.join(new_out, "sw-register.js")):
        register = '<script src="sw-register.js"></script>'
    elif os.path.exists(os.path.join(new_out, "sw.js")):
        register = ("<script>if ('serviceWorker' in navigator) "
                    "navigator.serviceWorker.register('sw.js').catch(function () {});</script>")
    if os.path.exists(os.path.join(new_out, "icons", "quillaby192.png")):
        extras.append('<link rel="icon" href="icons/quillaby192.png">')
    page = (page.replace("<!--manifest-->", "\n".join(extras))
                .replace("<!--launch-->", launch)
                .replace("<!--files-->", json.dumps(files, sort_keys=True))
                .replace("<!--page-->", open(os.path.join(args.page, "page.js")).read())
                .replace("<!--register-->", register))
    with open(os.path.join(new_out, "index.html"), "w") as f:
        f.write(page)
    compress(new_out)
    with open(os.path.join(new_out, ".inputs"), "w") as f:
        f.write(state)
    shutil.rmtree(args.out, ignore_errors=True)
    os.rename(new_out, args.out)

    for dpi in DENSITIES:
        names = ["index.html", files["game"], files["located"]["quillaby.wasm"], files["shared"],
                 files["located"]["assets-shared.data"], files["packages"][str(dpi)],
                 files["located"]["assets-%d.data" % dpi], files["turn"].get(str(dpi)), launch]
        total = 0
        for name in filter(None, names):
            path = os.path.join(args.out, name)
            total += os.path.getsize(path + ".br") if os.path.exists(path + ".br") else os.path.getsize(path)
        print("web_package: %d dpi download, compressed: %.2f MB" % (dpi, total / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
