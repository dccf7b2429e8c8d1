#!/usr/bin/python3
"""The turn picture on a phone held upright, in headless Chromium: the picture, fitted to the page,
meets the page around it without a seam (the rows of device pixels on either side of its edges
are within a few levels of each other), across the page's width. And the menu under it, turned
upright (with the browser's bars across the long side) and back, keeps its stage throughout, so
it shows again as it was instead of laid out anew.

usage: turn_test.py --web DIR --scores BIN
"""
import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../web"))
import harness  # noqa: E402

LEVELS = 4   # the largest step in any colour channel across the edge that is no seam


def fail(message):
    print("turn_test: " + message, file=sys.stderr)
    sys.exit(1)


def turned_and_back(session, root):
    driver, service = session.driver, session.service
    with open(os.path.join(root, "test/settings.json"), "w") as out:
        json.dump({"siteAddress": service.site, "facebookHomeAddress": service.origin + "/healthz"}, out)
    driver.get(service.site + "?script=test/menu.script&settings=test/settings.json&data=fresh")
    lines = []

    def menu():
        lines.extend(entry["message"] for entry in driver.get_log("browser"))
        return any("MenuView: " in line for line in lines)
    harness.wait_for(menu, 60, "the menu")

    def shown():
        return driver.execute_script("return [window.quillabyStage, document.getElementById('turn').hidden]")
    stage = shown()[0]

    def page(width, height, angle):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": harness.PHONE["pixelRatio"], "mobile": True,
            "screenOrientation": {"type": "landscapePrimary" if angle else "portraitPrimary", "angle": angle}})
    page(harness.PHONE["width"], harness.PHONE["height"] - 135, 0)   # upright, the bars across the long side
    harness.wait_for(lambda: not shown()[1], 10, "the turn picture over the menu")
    time.sleep(1.5)
    if shown()[0] != stage:
        fail("held upright, the menu's stage changed from %s to %s under the turn picture" % (stage, shown()[0]))
    page(harness.PHONE["height"], harness.PHONE["width"], 90)
    harness.wait_for(lambda: shown()[1], 10, "the turn picture gone")
    time.sleep(1.5)
    if shown()[0] != stage:
        fail("turned back, the menu's stage changed from %s to %s" % (stage, shown()[0]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--scores", required=True)
    args = parser.parse_args()
    with harness.web_copy(os.path.abspath(args.web), os.path.join(HERE, "scripts"), "quillaby-turn-") as root:
        with harness.Session(os.path.abspath(args.scores), root) as session:
            turned_and_back(session, root)
        with harness.Session(os.path.abspath(args.scores), root, upright=True) as session:
            driver = session.driver
            driver.get(session.service.site + "?data=fresh")
            harness.wait_for(lambda: driver.execute_script(
                "const t = document.getElementById('turn'); return !t.hidden && t.complete && t.naturalWidth > 0"),
                30, "the turn picture")
            box = driver.execute_script("const t = document.getElementById('turn');"
                                        " return [t.naturalWidth, t.naturalHeight, innerWidth, innerHeight, devicePixelRatio]")
            width, height, rgb = harness.screenshot_rgb(driver)
        natural_w, natural_h, page_w, page_h, ratio = box
        fit = min(page_w / natural_w, page_h / natural_h)
        # The picture's edges in device pixels; the rows (or columns) two pixels outside and inside.
        top = (page_h - natural_h * fit) / 2 * ratio
        left = (page_w - natural_w * fit) / 2 * ratio

        def pixel(x, y):
            at = (int(y) * width + int(x)) * 3
            return rgb[at:at + 3]
        pairs = []
        if top >= 3:
            for x in range(0, width, max(1, width // 64)):
                pairs += [((x, top - 2), (x, top + 2)), ((x, height - top + 2), (x, height - top - 2))]
        if left >= 3:
            for y in range(0, height, max(1, height // 64)):
                pairs += [((left - 2, y), (left + 2, y)), ((width - left + 2, y), (width - left - 2, y))]
        if not pairs:
            fail("the picture fills the page (%sx%s CSS px): no edge to look at" % (page_w, page_h))
        seams = []
        for outside, inside in pairs:
            a, b = pixel(*outside), pixel(*inside)
            if max(abs(p - q) for p, q in zip(a, b)) > LEVELS:
                seams.append("%s %s against %s %s" % (outside, a.hex(), inside, b.hex()))
        if seams:
            fail("%d of %d places along the picture's edges show a seam, e.g. %s" % (len(seams), len(pairs), seams[:3]))
    print("turn_test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
