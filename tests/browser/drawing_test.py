#!/usr/bin/python3
"""The drawing's resolution in headless Chromium emulating a phone held sideways: during a play,
frames made slow (the CPU throttled, as on a weak phone) step the canvas's backing pixels down to
the page's CSS pixels, and once they are quick again it steps back up. Meanwhile the stage stays
the play's, the canvas still fills the page, and a real touch on the pause button pauses the play.

The phone is a small one (568x320 CSS pixels at 2), so that a frame at CSS pixels has room in
this machine's software WebGL.

usage: drawing_test.py --web DIR --scores BIN
"""
import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../web"))
import harness  # noqa: E402

PHONE = {"width": 568, "height": 320, "deviceScaleFactor": 2}
THROTTLE = 20   # Chromium's CPU slow-down while the frames are to be slow
DRAWING = ("return {drawing: window.quillabyDrawing || null, stage: window.quillabyStage || null,"
           " canvas: [Module.canvas.width, Module.canvas.height],"
           " box: (function (b) { return [b.width, b.height]; })(Module.canvas.getBoundingClientRect()),"
           " page: [innerWidth, innerHeight], script: window.quillabyScript || null}")


def fail(message):
    print("drawing_test: " + message, file=sys.stderr)
    sys.exit(1)


class Console:
    """The browser's console lines, kept as they are read."""

    def __init__(self, driver):
        self.driver, self.lines = driver, []

    def read(self):
        self.lines.extend(entry["message"] for entry in self.driver.get_log("browser"))
        return self.lines

    def hits(self):
        """The `hits` lines the script printed, as dictionaries."""
        return harness.hit_areas(self.read())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--scores", required=True)
    args = parser.parse_args()
    with harness.web_copy(os.path.abspath(args.web), os.path.join(HERE, "scripts"), "quillaby-drawing-") as root:
        with harness.Session(os.path.abspath(args.scores), root, ["--trust-uids", "--verify", "off"]) as session:
            run(session, root)
    print("drawing_test: ok")
    return 0


def run(session, root):
    driver, service = session.driver, session.service
    with open(os.path.join(root, "test/settings.json"), "w") as out:
        json.dump({"siteAddress": service.site, "facebookHomeAddress": service.origin + "/healthz"}, out)
    console = Console(driver)
    driver.get(service.site + "?script=test/drawing.script&settings=test/settings.json&data=fresh")
    # The smaller phone, at once: the stage follows the page until the play starts.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", dict(PHONE, mobile=True, screenOrientation={
        "type": "landscapePrimary", "angle": 90}))
    css = [PHONE["width"], PHONE["height"]]
    device = [PHONE["width"] * PHONE["deviceScaleFactor"], PHONE["height"] * PHONE["deviceScaleFactor"]]

    def seen():
        return driver.execute_script(DRAWING)
    shown = harness.wait_for(lambda: next((h for h in console.hits() if h["screen"] == "GameView"), None), 90,
                             "the play on screen")
    stage = seen()["stage"]
    if stage != device:
        fail("the play's stage is %s, not the phone's %s" % (stage, device))

    def keeps_the_page(now, when):
        if now["stage"] != stage:
            fail("%s the stage changed from %s to %s" % (when, stage, now["stage"]))
        if [round(v) for v in now["box"]] != css or now["page"] != css:
            fail("%s the canvas shows at %s CSS pixels on a page of %s" % (when, now["box"], now["page"]))
        width, height = now["canvas"]
        if not (css[0] <= width <= device[0] and css[1] <= height <= device[1]):
            fail("%s the canvas has %s backing pixels, outside %s to %s" % (when, now["canvas"], css, device))
        if abs(width / height - css[0] / css[1]) > 0.01:
            fail("%s the canvas's %s backing pixels are not the page's shape" % (when, now["canvas"]))

    # Slow frames: down to the page's CSS pixels, and not below.
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": THROTTLE})
    try:
        down = harness.wait_for(lambda: (lambda now: now if now["canvas"] == css else None)(seen()), 60,
                                "the drawing to step down to CSS pixels under slow frames (%s)" % seen()["canvas"])
    finally:
        driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
    keeps_the_page(down, "stepped down:")
    if abs(down["drawing"]["ratio"] - 1) > 1e-9:
        fail("at CSS pixels the drawing says ratio %s" % down["drawing"]["ratio"])
    # Quick frames again: back up.
    up = harness.wait_for(lambda: (lambda now: now if now["canvas"][0] > css[0] else None)(seen()), 60,
                          "the drawing to step back up once frames are quick (%s)" % seen()["canvas"])
    keeps_the_page(up, "stepped back up:")

    # A real touch finds the pause button where the page shows it, whatever the backing size.
    pause = next((t for t in shown["targets"] if t["name"] == "pauseButton"), None)
    if not pause:
        fail("no pauseButton among the play's targets: %s" % [t["name"] for t in shown["targets"]])
    stage_w, stage_h = shown["stage"]
    scale = min(css[0] / stage_w, css[1] / stage_h)
    left, top = (css[0] - stage_w * scale) / 2, (css[1] - stage_h * scale) / 2
    x, y, w, h = pause["area"]
    point = {"x": left + (x + w / 2) * scale, "y": top + (y + h / 2) * scale}
    for kind, points in (("touchStart", [point]), ("touchEnd", [])):
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
    result = harness.wait_for(lambda: (seen()["script"] or {}).get("done") and seen()["script"], 90, "the script's end")
    if result.get("status") != 0:
        fail("drawing.script: %s (the touch at %.0f,%.0f CSS px did not pause the play?)" % (result.get("message"), point["x"], point["y"]))


if __name__ == "__main__":
    sys.exit(main())
