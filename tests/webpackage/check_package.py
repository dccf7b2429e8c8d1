"""Packs a small asset folder for the web and checks what a phone would download: each density's
pictures only in that density's package, the rest in the shared one, the film outside every package,
the page naming the hashed files it loads, the page's own pictures (launch, turn) as WebP, each
compressed sibling the same bytes, and a second run with nothing changed leaving the folder as it was.

usage: check_package.py WEB_PACKAGE FILE_PACKAGER PAGE_DIR"""
import gzip
import json
import os
import re
import subprocess
import struct
import sys
import tempfile
import zlib

tool, packager, page = sys.argv[1:4]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def pack(root):
    return subprocess.run([sys.executable, tool, "--game", root + "/game/quillaby.js", "--assets", root + "/assets",
                           "--page", page, "--packager", packager, "--out", root + "/web"],
                          capture_output=True, text=True)


def png(width, height, shade):
    """A real picture, which the WebP encoder reads as the page's pictures are."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes((shade, 128, 255 - shade)) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


with tempfile.TemporaryDirectory() as root:
    assets = root + "/assets"
    for dpi in (160, 240, 320):
        for name in ("images/brackenfold%d.png", "images/turnPhone%d.png", "images/level1/wedge%d.png",
                     "images/buttons/play%d_down.png"):
            write(assets + "/" + name % dpi, png(dpi // 10, dpi // 20, dpi % 256))
    write(assets + "/fonts/Marker.otf", b"font " * 100)
    write(assets + "/Sound/click.mp3", b"sound " * 100)
    write(assets + "/html/pimbo2_1.mp4", b"film " * 1000)
    write(assets + "/icons/quillaby128.png", b"icon")
    write(assets + "/server/external.html", b"the service's page")
    write(assets + "/CMakeFiles/rules", b"the build's own")
    write(root + "/game/quillaby.js", b"var Module; /* the game */ " * 50)
    write(root + "/game/quillaby.wasm", b"\0asm module " * 50)

    run = pack(root)
    check(run.returncode == 0, "packing failed: " + run.stderr)
    web = root + "/web"
    html = open(web + "/index.html").read()
    table = json.loads(re.search(r"window\.quillabyFiles = (\{.*?\});</script>", html).group(1))

    def packaged(loader):
        return set(re.findall(r'"filename": "([^"]+)"', open(web + "/" + loader).read()))

    for dpi in ("160", "240", "320"):
        inside = packaged(table["packages"][dpi])
        check(inside == {"/assets/images/brackenfold%s.png" % dpi, "/assets/images/level1/wedge%s.png" % dpi,
                         "/assets/images/buttons/play%s_down.png" % dpi},
              "the %s package holds %s" % (dpi, sorted(inside)))
        turn = web + "/" + table["turn"][dpi]
        check(os.path.exists(turn) and open(turn, "rb").read(16)[8:12] == b"WEBP", "no WebP turn picture at " + dpi)
    launch = re.search(r'id="launch"[^>]*src="([^"]+)"|src="([^"]+)"[^>]*id="launch"', html)
    launch = launch and (launch.group(1) or launch.group(2))
    check(launch and launch.endswith(".webp") and open(web + "/" + launch, "rb").read(16)[8:12] == b"WEBP",
          "the launch picture is not a WebP: %s" % launch)
    shared = packaged(table["shared"])
    check(shared == {"/assets/fonts/Marker.otf", "/assets/Sound/click.mp3"}, "the shared package holds %s" % sorted(shared))
    film = table["film"]["pimbo2_1.mp4"]["mp4"]
    check(re.fullmatch(r"film/pimbo2_1\.[0-9a-f]{10}\.mp4", film) and os.path.exists(web + "/" + film),
          "the film is not its own hashed file: %s" % film)
    for name in [table["game"], table["located"]["quillaby.wasm"], table["shared"]] + list(table["packages"].values()):
        check(re.search(r"\.[0-9a-f]{10}\.(js|wasm)$", name) and os.path.exists(web + "/" + name), "missing " + name)

    for folder, _, names in os.walk(web):
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith((".js", ".wasm", ".data", ".html")):
                raw = open(path, "rb").read()
                check(gzip.decompress(open(path + ".gz", "rb").read()) == raw, "the .gz of %s differs" % name)
                unbrotli = subprocess.run(["brotli", "-d", "-c", path + ".br"], capture_output=True)
                check(unbrotli.stdout == raw, "the .br of %s differs" % name)
            if name.endswith((".mp4", ".png")):
                check(not os.path.exists(path + ".gz"), "%s is compressed again" % name)

    before = {name: os.stat(os.path.join(web, name)).st_mtime_ns for name in os.listdir(web)}
    check(pack(root).returncode == 0, "the second run failed")
    after = {name: os.stat(os.path.join(web, name)).st_mtime_ns for name in os.listdir(web)}
    check(before == after, "a run with nothing changed rewrote the folder")

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
