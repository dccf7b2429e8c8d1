#!/usr/bin/python3
"""Speed and size of the web build (build/wasm/web), against its budgets:
- download for one density, compressed as served (the .br sibling where there is one), the film
  excluded: at most 10 MB;
- from navigation to the launch picture on screen (its largest-contentful-paint), headless
  Chromium emulating the phone, on loopback from quillaby-scores --web-root, cold cache: at most 1.5 s;
- memory once the game runs (the page's JavaScript heap and the wasm heap): at most 200 MB.
Prints one line per figure with its ratio to the budget.

usage: web_bench.py [--web build/wasm/web] [--scores build/release/quillaby-scores] [--runs 5]
"""
import argparse
import json
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/web"))
import harness  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "../.."))
MB = 1e6


def served_size(web, name):
    path = os.path.join(web, name)
    for sibling in (path + ".br", path + ".gz", path):
        if os.path.exists(sibling):
            return os.path.getsize(sibling)
    raise FileNotFoundError(path)


def downloads(web):
    page = open(os.path.join(web, "index.html")).read()
    listed = re.search(r"window\.quillabyFiles\s*=\s*(\{.*?\});\s*</script>", page, re.S)
    if not listed:
        raise SystemExit("web_bench: %s/index.html has no file list" % web)
    files = json.loads(listed.group(1))
    located = files.get("located", {})
    common = ["index.html", files["game"], located["quillaby.wasm"], files["shared"], located["assets-shared.data"]]
    common += [name for name in ("sw.js", "sw-register.js", "manifest.webmanifest") if os.path.exists(os.path.join(web, name))]
    common += re.findall(r'src="(launch\.[0-9a-f]+\.png)"', page)
    sizes = {}
    for dpi in ("160", "240", "320"):
        names = common + [files["packages"][dpi], located["assets-%s.data" % dpi]]
        if files.get("turn", {}).get(dpi):
            names.append(files["turn"][dpi])
        sizes[dpi] = sum(served_size(web, name) for name in names)
    return sizes


LCP = """
const done = arguments[arguments.length - 1];
new PerformanceObserver((list) => {
  const entries = list.getEntries();
  done(entries[entries.length - 1].startTime);
}).observe({type: "largest-contentful-paint", buffered: true});
setTimeout(() => done(null), 10000);"""

MEMORY = """
const heap = performance.memory ? performance.memory.usedJSHeapSize : 0;
const wasm = window.Module && Module.HEAP8 ? Module.HEAP8.length : 0;
return {heap, wasm};"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", default=os.path.join(ROOT, "build/wasm/web"))
    parser.add_argument("--scores", default=os.path.join(ROOT, "build/release/quillaby-scores"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.web, "index.html")):
        raise SystemExit("web_bench: %s/index.html is missing: scripts/web --build makes it" % args.web)

    for dpi, size in downloads(args.web).items():
        print("download %s dpi, compressed, film excluded: %.2f MB (%.2f of the 10 MB budget)" % (dpi, size / MB, size / (10 * MB)))

    with harness.Session(args.scores, os.path.abspath(args.web), ["--trust-uids", "--verify", "off"]) as session:
        driver = session.driver
        driver.execute_cdp_cmd("Network.enable", {})
        launches = []
        for _ in range(args.runs):
            driver.execute_cdp_cmd("Network.clearBrowserCache", {})
            driver.get("about:blank")
            driver.get(session.service.site + "?data=fresh")
            launch = driver.execute_async_script(LCP)
            if launch is not None:
                launches.append(launch / 1000)
        if launches:
            median = statistics.median(launches)
            print("navigation to the launch picture (median of %d, cold cache): %.3f s (%.2f of the 1.5 s budget)"
                  % (len(launches), median, median / 1.5))
        time.sleep(10)
        memory = driver.execute_script(MEMORY)
        total = memory["heap"] + memory["wasm"]
        print("memory after 10 s: JavaScript heap %.1f MB + wasm heap %.1f MB = %.1f MB (%.2f of the 200 MB budget)"
              % (memory["heap"] / MB, memory["wasm"] / MB, total / MB, total / (200 * MB)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
