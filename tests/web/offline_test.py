#!/usr/bin/python3
"""The service worker and the manifest in a real Chromium, on a stand-in page served by a real
quillaby-scores --web-root: the game's files kept on the first visit, the page started with the
service stopped, a submission made offline kept and delivered once the service is back, and a
new build taking over with the old build's cache gone.

usage: offline_test.py QUILLABY_SCORES SOURCE_DIR ASSET_DIR
"""
import gzip
import json
import os
import shutil
import struct
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

KEPT = """
const done = arguments[arguments.length - 1];
caches.keys().then(async (names) => {
  const kept = [];
  for (const name of names) for (const request of await (await caches.open(name)).keys()) kept.push(request.url);
  done({names, kept});
});"""

OUTBOX = """
const done = arguments[arguments.length - 1];
const opening = indexedDB.open("quillaby-outbox");
opening.onsuccess = () => {
  const all = opening.result.transaction("submissions").objectStore("submissions").getAll();
  all.onsuccess = () => done(all.result.map((entry) => Array.from(new Uint8Array(entry.data))
    .map((byte) => String.fromCharCode(byte)).join("") + JSON.stringify(Object.keys(entry))));
};
opening.onerror = () => done(null);"""

FETCH = """
const [address, init, done] = arguments;
fetch(address, init).then(async (answer) => done({status: answer.status, body: await answer.text()}),
                          (error) => done({error: String(error)}));"""


def make_root(source, assets, folder):
    root = os.path.join(folder, "web")
    shutil.copytree(os.path.join(source, "tests/web/offline-page"), root)
    for name in ("sw.js", "sw-register.js", "manifest.webmanifest"):
        shutil.copy(os.path.join(source, "src/platform/web", name), root)
    # Compressed siblings, as the build has them: the answers then vary by Accept-Encoding.
    for name in ("index.html", "quillaby.0123abcd45.js", "quillaby-240.data"):
        with open(os.path.join(root, name), "rb") as plain, gzip.open(os.path.join(root, name + ".gz"), "wb") as packed:
            packed.write(plain.read())
    os.makedirs(os.path.join(root, "icons"))
    for name in ["quillaby%d.png" % size for size in (180, 192, 512)] + ["quillabyMaskable%d.png" % size for size in (192, 512)]:
        shutil.copy(os.path.join(assets, "icons", name), os.path.join(root, "icons"))
    return root


def check_manifest(service):
    with urllib.request.urlopen(service.site + "manifest.webmanifest") as answer:
        assert answer.headers["Content-Type"] == "application/manifest+json", answer.headers["Content-Type"]
        manifest = json.load(answer)
    assert manifest["display"] == "standalone" and manifest["orientation"] == "landscape", manifest
    assert manifest["start_url"] == harness.SITE and manifest["scope"] == harness.SITE, manifest
    sizes = set()
    for icon in manifest["icons"]:
        with urllib.request.urlopen(service.site + icon["src"]) as answer:
            png = answer.read()
        width, height = struct.unpack(">II", png[16:24])
        assert icon["sizes"] == "%dx%d" % (width, height), (icon, width, height)
        sizes.add(width)
    assert {192, 512} <= sizes, sizes
    # A phone cuts its own shape from a maskable icon; without one it shrinks the plain one on white.
    assert any(icon.get("purpose") == "maskable" for icon in manifest["icons"]), manifest["icons"]


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    binary, source, assets = sys.argv[1:]
    scratch = tempfile.mkdtemp(prefix="quillaby-offline-")
    try:
        root = make_root(source, assets, scratch)
        with harness.Session(binary, root, ["--trust-uids", "--verify", "off"]) as session:
            driver, service = session.driver, session.service
            check_manifest(service)

            # The first visit: the worker takes over and keeps what the page loaded before it did.
            driver.get(service.site)
            harness.wait_for(lambda: driver.execute_script("return !!navigator.serviceWorker.controller"), 20,
                             "the service worker to control the page")
            wanted = {service.site, service.site + "quillaby.0123abcd45.js", service.site + "quillaby-240.data",
                      service.site + "manifest.webmanifest"}
            harness.wait_for(lambda: wanted <= set(driver.execute_async_script(KEPT)["kept"]), 20,
                             "the page, its code and its package in the cache")

            # The service stopped: the page starts from the cache, and the API is never answered from it.
            service.stop()
            driver.get(service.site)
            harness.wait_for(lambda: driver.execute_script("return window.packageText"), 10, "the page to start offline")
            scores = driver.execute_async_script(FETCH, "zindleGet.php", {"method": "POST", "body": "data%5B%5D=1"})
            assert "error" in scores, scores
            assert not any("zindle" in url for url in driver.execute_async_script(KEPT)["kept"])

            # A submission made offline is kept (202) and reaches the service when it is back.
            form = {"method": "POST", "body": "uid=7&nut=1&lvl=1&val=12.5&token=EAAB7secret",
                    "headers": {"Content-Type": harness.FORM}}
            kept = driver.execute_async_script(FETCH, "zindleSub.php", form)
            assert kept.get("status") == 202, kept
            # Kept sealed: the token is nowhere in the outbox in the clear.
            outbox = driver.execute_async_script(OUTBOX)
            assert outbox and len(outbox) == 1 and len(outbox[0]) > 60 and not any("EAAB7secret" in entry or "uid=7" in entry for entry in outbox), outbox
            service.start()
            assert "12.5" not in service.scores(1, 1, ["7"])
            driver.execute_script("dispatchEvent(new Event('online'))")
            harness.wait_for(lambda: "12.5" in service.scores(1, 1, ["7"]), 20, "the kept submission to arrive")
            # Sent once: a later request finds nothing more to send, and the page's own submissions go straight through.
            sent = driver.execute_async_script(FETCH, "zindleSub.php", dict(form, body="uid=8&nut=1&lvl=1&val=30"))
            assert sent.get("status") == 200, sent
            def deliveries():
                with open(os.path.join(session.folder, "access.log")) as log:
                    return [line for line in log if "zindleSub.php" in line]
            harness.wait_for(lambda: len(deliveries()) >= 2, 10, "the access log")
            time.sleep(1.5)   # the log is written a moment after the answers
            assert len(deliveries()) == 2, deliveries()

            # A new build: new code under a new hash; the next visit installs its worker, which drops the old cache.
            with open(os.path.join(root, "quillaby.89abcdef01.js"), "w") as code:
                code.write("window.packageText = 'new build'; document.getElementById('state').textContent = 'ready';\n")
            page = os.path.join(root, "index.html")
            with open(page) as text:
                html = text.read().replace("quillaby.0123abcd45.js", "quillaby.89abcdef01.js")
            with open(page, "w") as text:
                text.write(html)
            with gzip.open(page + ".gz", "wt") as packed:
                packed.write(html)
            driver.get(service.site)
            harness.wait_for(lambda: driver.execute_async_script(KEPT)["names"] == ["quillaby-game-89abcdef01"], 20,
                             "the new build's cache alone")
            harness.wait_for(lambda: service.site + "quillaby.89abcdef01.js" in driver.execute_async_script(KEPT)["kept"],
                             20, "the new code in the cache")
            service.stop()
            driver.get(service.site)
            harness.wait_for(lambda: driver.execute_script("return window.packageText") == "new build", 10,
                             "the new build to start offline")
        print("offline_test: ok")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
