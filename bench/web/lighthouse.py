#!/usr/bin/python3
"""Lighthouse's mobile rating of web builds side by side, each served by quillaby-scores
--web-root on loopback: its four categories, total blocking time, speed index, the longest
main-thread tasks and what the page wrote to the console. Lighthouse 12.2.3 runs on Debian's
Chromium (scripts/setup bench installs it from npm into the cache); its mobile profile slows the CPU 4x and the
network to slow 4G, so the times are this machine's, to be read side by side, not alone.

Facebook's address is pointed at the service's own health check (?settings=), as it is reachable
where the game is played; everything else is the build's own.

usage: lighthouse.py [--scores build/release/quillaby-scores] [--runs 3] NAME=WEBDIR...
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/web"))
import harness  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "../.."))
CACHE = os.environ.get("QUILLABY_CACHE", os.path.expanduser("~/.cache/quillaby"))
LIGHTHOUSE = os.path.join(CACHE, "npm/lighthouse-12.2.3/node_modules/.bin/lighthouse")
CATEGORIES = ("performance", "accessibility", "best-practices", "seo")


def require_lighthouse():
    """Lighthouse 12.2.3 (13 wants Node 22), which scripts/setup bench installs from npm into the cache."""
    if not os.access(LIGHTHOUSE, os.X_OK):
        sys.exit("lighthouse.py: Lighthouse 12.2.3 is missing from %s: run scripts/setup bench" % LIGHTHOUSE)


def rate(folder, scores, web, name):
    root = os.path.join(folder, name)
    shutil.copytree(web, root)
    os.makedirs(os.path.join(root, "bench"), exist_ok=True)
    service = harness.ScoreService(scores, root, folder, ["--trust-uids", "--verify", "off"])
    try:
        with open(os.path.join(root, "bench/settings.json"), "w") as out:
            json.dump({"siteAddress": service.site, "facebookHomeAddress": service.origin + "/healthz"}, out)
        report = os.path.join(folder, name + ".json")
        flags = "--headless=new --disable-gpu" + (" --no-sandbox" if os.geteuid() == 0 else "")
        subprocess.run([LIGHTHOUSE, service.site + "?settings=bench/settings.json", "--quiet", "--output=json",
                        "--output-path=" + report, "--only-categories=" + ",".join(CATEGORIES),
                        "--chrome-flags=" + flags, "--max-wait-for-load=60000"],
                       env=dict(os.environ, CHROME_PATH="/usr/bin/chromium"), check=True)
        with open(report) as found:
            return json.load(found)
    finally:
        service.stop()


def figures(result):
    audits = result["audits"]
    tasks = sorted((task["duration"] for task in audits.get("long-tasks", {}).get("details", {}).get("items", [])),
                   reverse=True)
    console = [item.get("description", "") for item in audits.get("errors-in-console", {}).get("details", {}).get("items", [])]
    return {
        "scores": {name: result["categories"][name]["score"] for name in CATEGORIES},
        "tbt": audits["total-blocking-time"]["numericValue"],
        "speed": audits["speed-index"]["numericValue"],
        "tasks": tasks[:4],
        "console": console,
        "failed": sorted(key for key, audit in audits.items()
                         if audit.get("score") is not None and audit["score"] < 0.9 and audit.get("scoreDisplayMode") in ("binary", "numeric", "metricSavings")),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scores", default=os.path.join(ROOT, "build/release/quillaby-scores"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("builds", nargs="+", help="NAME=WEBDIR")
    args = parser.parse_args()
    require_lighthouse()
    folder = tempfile.mkdtemp(prefix="quillaby-lighthouse-")
    try:
        runs = {}
        # Interleaved, so that a busier moment of the machine falls on every build alike.
        for run in range(args.runs):
            for build in args.builds:
                name, web = build.split("=", 1)
                runs.setdefault(name, []).append(figures(rate(folder, args.scores, os.path.abspath(web), "%s-%d" % (name, run))))
        for name, found in runs.items():
            scores = {category: statistics.median(r["scores"][category] for r in found) for category in CATEGORIES}
            print("%-8s %s  TBT %.0f ms  speed index %.1f s  (median of %d)" % (
                name, "  ".join("%s %.2f" % (c, scores[c]) for c in CATEGORIES),
                statistics.median(r["tbt"] for r in found), statistics.median(r["speed"] for r in found) / 1000, len(found)))
            print("         longest tasks (last run): %s ms" % ", ".join("%.0f" % t for t in found[-1]["tasks"]))
            print("         audits under 0.9 (last run): %s" % ", ".join(found[-1]["failed"]))
            for line in found[-1]["console"]:
                print("         console: " + line[:200])
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
