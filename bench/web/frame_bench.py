#!/usr/bin/python3
"""Frame times of a play in the browser against the native headless game, side by side in one run:
- the time a frame of a play takes to update, draw and present (--turn-times): in headless Chromium
  emulating the phone sideways (?stage=960x640&dpi=160), level 1 played by the touches of
  tests/replays/level1-nut1.replay through bench/web/frames.script, against
  `quillaby --headless --replay` of the same replay; median and p95 of each and their ratio
  (budget: at most 2); and the frame split at the present: SDL queues a frame's drawing and renders it
  at the present (natively with its software blitters at the stage's pixels; in Chromium through
  WebGL at the canvas's device pixels, which without a GPU is Chromium's software WebGL), so the
  rest of the frame is the game's update and the queueing of its drawing;
- the play's frames later than one update: intervals between the page's animation frames
  (requestAnimationFrame timestamps) longer than 1/30 s while the play runs (budget: none);
- the drawing's resolution in the play: the canvas's backing pixels per frame (the page draws at
  the device's pixels and steps down while frames run late), their median and the share of the
  device's pixels it is, and how often it changed;
- from navigation to the menu answering a tap, the sign-in skipped by a tap as soon as it shows
  (budget: 4 s). The splash shows for a fixed 4 s of it.

Several builds (--web NAME=DIR, repeated) are measured side by side, their runs interleaved so
that a busier moment of the machine falls on each alike.

usage: frame_bench.py [--web [NAME=]build/wasm/web]... [--game build/release/quillaby]
                      [--scores build/release/quillaby-scores] [--runs 1]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/web"))
import harness  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "../.."))
REPLAY = os.path.join(ROOT, "tests/replays/level1-nut1.replay")
UPDATE_MS = 1000 / 30

# Before the page's own scripts: the animation frames' timestamps and the time of each line the
# game prints (the script's `names` lines mark the menu and the play's start and end).
OBSERVE = """
window.benchFrames = [];
window.benchLines = [];
(function () {
  var log = console.log;
  console.log = function (text) {
    window.benchLines.push([performance.now(), String(text)]);
    return log.apply(console, arguments);
  };
  requestAnimationFrame(function tick(time) {
    window.benchFrames.push(time);
    // The canvas's backing size as last drawn (the game's end lets go of it).
    var canvas = document.getElementById('canvas');
    if (canvas && canvas.width > 0) window.benchCanvas = [canvas.width, canvas.height];
    requestAnimationFrame(tick);
  });
})();"""

RESULT = "return window.quillabyScript || null"
READ = ("return {frames: window.benchFrames, lines: window.benchLines, turns: Module.quillabyTurnTimes || [],"
        " canvas: window.benchCanvas || [0, 0], css: [innerWidth, innerHeight]};")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def native_turns(game, runs):
    """(Milliseconds of each frame of the replayed play, of its present), natively headless."""
    turns, presents = [], []
    for _ in range(runs):
        with tempfile.TemporaryDirectory(prefix="quillaby-frames-") as data:
            done = subprocess.run([game, "--headless", "--replay", REPLAY, "--turn-times", "--data-dir", data],
                                  capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            raise SystemExit("frame_bench: %s exited with %d:\n%s" % (game, done.returncode, done.stderr))
        lines = {line.split(":")[0]: line.split()[1:] for line in done.stderr.splitlines() if "-times-us:" in line}
        if "turn-times-us" not in lines or "present-times-us" not in lines:
            raise SystemExit("frame_bench: %s printed no turn times" % game)
        turns += [int(word) / 1000 for word in lines["turn-times-us"]]
        presents += [int(word) / 1000 for word in lines["present-times-us"]]
    return turns, presents


def web_run(session, root):
    """One scripted visit: (the play's frame times, its animation-frame intervals, the menu's time)."""
    driver = session.driver
    settings = {"siteAddress": session.service.site, "facebookHomeAddress": session.service.origin + "/healthz"}
    with open(os.path.join(root, "bench/settings.json"), "w") as out:
        json.dump(settings, out)
    driver.get("about:blank")
    driver.get(session.service.site + "?data=fresh&stage=960x640&dpi=160&turn-times"
               "&script=bench/frames.script&settings=bench/settings.json")
    result = harness.wait_for(lambda: (driver.execute_script(RESULT) or {}).get("done") and driver.execute_script(RESULT),
                              180, "the benchmark's script to end")
    if result.get("status") != 0:
        raise SystemExit("frame_bench: frames.script in the browser: %s" % result.get("message"))
    seen = driver.execute_script(READ)
    marks = [time for time, text in seen["lines"] if re.match(r"[A-Za-z]+View: ", text)]
    if len(marks) != 3:
        raise SystemExit("frame_bench: expected three marks from the script, found %d" % len(marks))
    menu, start, end = marks
    # A build that keeps no backing size with its turns drew at the canvas's one size throughout
    # (the page's sideways phone's: its size does not change during the run).
    turns = [(turn[1], turn[2], tuple(turn[3:5]) if len(turn) >= 5 else tuple(seen["canvas"]))
             for turn in seen["turns"] if start < turn[0] <= end]
    frames = [time for time in seen["frames"] if start <= time <= end]
    intervals = [b - a for a, b in zip(frames, frames[1:])]
    return turns, intervals, menu / 1000, seen["css"]


def describe(name, turns):
    median, p95 = statistics.median(turns), percentile(turns, 0.95)
    print("%s: %d frames, median %.2f ms, p95 %.2f ms" % (name, len(turns), median, p95))
    return median, p95


def web_builds(named):
    builds = []
    for entry in named or [os.path.join(ROOT, "build/wasm/web")]:
        name, _, folder = entry.rpartition("=")
        folder = os.path.abspath(folder)
        if not os.path.isfile(os.path.join(folder, "index.html")):
            raise SystemExit("frame_bench: %s/index.html is missing: scripts/web --build makes it" % folder)
        builds.append((name or os.path.basename(folder), folder))
    return builds


def describe_build(name, web, intervals, menus, css, native, native_presents):
    print("== %s" % name)
    native_median, native_p95 = describe("native headless play, update+draw+present per frame", native)
    web_median, web_p95 = describe("Chromium play, update+draw+present per frame", [ms for ms, _, _ in web])
    print("Chromium / native: median %.2f, p95 %.2f (budget 2); p95 against one 60 Hz frame (16.7 ms): %.2f"
          % (web_median / native_median, web_p95 / native_p95, web_p95 / (1000 / 60)))
    native_work = describe("native headless play, update and queued drawing (the frame before its present)",
                           [ms - present for ms, present in zip(native, native_presents)])
    web_work = describe("Chromium play, update and queued drawing (the frame before its present)",
                        [ms - present for ms, present, _ in web])
    print("Chromium / native before the present: median %.2f, p95 %.2f" % (web_work[0] / native_work[0], web_work[1] / native_work[1]))
    native_present = describe("native headless present (software rendering of the queued drawing)", native_presents)
    web_present = describe("Chromium present (WebGL rendering of the queued drawing)", [present for _, present, _ in web])
    print("Chromium / native at the present: median %.2f, p95 %.2f" % (web_present[0] / native_present[0], web_present[1] / native_present[1]))
    sizes = [size for _, _, size in web]
    widths = sorted(width for width, _ in sizes)
    median_width = widths[len(widths) // 2]
    median_size = next(size for size in sizes if size[0] == median_width)
    changes = sum(1 for a, b in zip(sizes, sizes[1:]) if a != b)
    print("drawing resolution in the play: median %dx%d backing pixels, %.2f backing pixels a CSS pixel (page %dx%d CSS px); "
          "%d changes in %d frames" % (median_size[0], median_size[1], median_size[0] / css[0], css[0], css[1], changes, len(sizes)))
    late = sum(1 for gap in intervals if gap > UPDATE_MS + 0.5)
    print("play frames later than one update (> 33.3 ms between animation frames): %d of %d (longest %.1f ms; budget 0)"
          % (late, len(intervals), max(intervals) if intervals else 0))
    menu = statistics.median(menus)
    print("navigation to a menu answering a tap (median of %d): %.3f s (%.2f of the 4 s budget)" % (len(menus), menu, menu / 4))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", action="append", help="[NAME=]DIR of a web build; repeat to compare builds")
    parser.add_argument("--game", default=os.path.join(ROOT, "build/release/quillaby"))
    parser.add_argument("--scores", default=os.path.join(ROOT, "build/release/quillaby-scores"))
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    builds = web_builds(args.web)

    native, native_presents = native_turns(args.game, args.runs)
    seen = {name: {"web": [], "intervals": [], "menus": [], "css": None} for name, _ in builds}
    with tempfile.TemporaryDirectory(prefix="quillaby-frames-web-") as folder:
        sessions = []
        try:
            for name, web in builds:
                # The web build with the script and its replay beside it under bench/.
                root = os.path.join(folder, name)
                shutil.copytree(web, root)
                os.makedirs(os.path.join(root, "bench/replays"))
                shutil.copy(os.path.join(HERE, "frames.script"), os.path.join(root, "bench"))
                shutil.copy(REPLAY, os.path.join(root, "bench/replays"))
                session = harness.Session(args.scores, root, ["--trust-uids", "--verify", "off"])
                sessions.append((name, root, session))
                session.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": OBSERVE})
            for _ in range(args.runs):
                for name, root, session in sessions:
                    turns, gaps, menu, css = web_run(session, root)
                    seen[name]["web"] += turns
                    seen[name]["intervals"] += gaps
                    seen[name]["menus"].append(menu)
                    seen[name]["css"] = css
        finally:
            for _, _, session in sessions:
                session.close()
    for name, _ in builds:
        if not seen[name]["web"]:
            raise SystemExit("frame_bench: the page of %s kept no frame times of the play" % name)
        found = seen[name]
        describe_build(name, found["web"], found["intervals"], found["menus"], found["css"], native, native_presents)
    return 0


if __name__ == "__main__":
    sys.exit(main())
