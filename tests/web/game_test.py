#!/usr/bin/python3
"""The web build in headless Chromium emulating a phone, loaded from a real quillaby-scores
--web-root. Each scenario drives the game with a screen script (?script=) as the native game
runs it (--script), and where the result must equal the native game's, runs the native game on
the same script in the same test.

usage: game_test.py SCENARIO --web DIR --scores BIN --game BIN --facebook BIN --source DIR
scenarios: play reload upright film signin offline watch stage targets console
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

RESULT = "return window.quillabyScript || null"


def fail(message):
    print("game_test: " + message, file=sys.stderr)
    sys.exit(1)


class Game:
    """A copy of the web build with the tests' scripts, replays and settings under test/."""

    def __init__(self, args, folder):
        self.args = args
        index = os.path.join(args.web, "index.html")
        if not os.path.isfile(index):
            fail("%s is missing: build the web build first (scripts/web --build; scripts/test does it)" % index)
        self.root = os.path.join(folder, "web")
        shutil.copytree(args.web, self.root, symlinks=False)
        test = os.path.join(self.root, "test")
        shutil.copytree(os.path.join(HERE, "scripts"), test)
        shutil.copytree(os.path.join(args.source, "tests/replays"), os.path.join(test, "replays"))

    def write_settings(self, settings):
        with open(os.path.join(self.root, "test/settings.json"), "w") as out:
            json.dump(settings, out)
        return os.path.join(self.root, "test/settings.json")


def settings_for(service, facebook=None):
    """The service's site; Facebook reachable (so that the sign-in offers connect and skip)
    at the stand-in, or else at the service's health check."""
    settings = {"siteAddress": service.site, "facebookHomeAddress": service.origin + "/healthz",
                "adoptionPage": service.origin + "/adopt", "campaignVideoPage": service.origin + "/video"}
    if facebook:
        settings.update({"facebookHomeAddress": facebook["address"] + "/", "graphAddress": facebook["graph"],
                         "graphPictureAddress": facebook["graph"], "facebookLoginAddress": facebook["graph"]})
    return settings


def open_script(driver, service, name, extra=""):
    """Opens the page with test/NAME.script, which then runs by itself."""
    driver.get("%s?script=test/%s.script&settings=test/settings.json%s" % (service.site, name, extra))


def wait_script(driver, name, seconds=120):
    """Waits for the end of the script the page runs; fails with its message."""
    try:
        result = harness.wait_for(lambda: (driver.execute_script(RESULT) or {}).get("done") and driver.execute_script(RESULT),
                                  seconds, "the script %s to end" % name)
    except AssertionError:
        fail("%s.script did not end; console:\n%s" % (name, console(driver)))
    if result.get("status") != 0:
        fail("%s.script in the browser: %s\nconsole:\n%s" % (name, result.get("message"), console(driver)))


def run_script(driver, service, name, extra="", seconds=120):
    """Opens the page with test/NAME.script and waits for its end; fails with its message."""
    open_script(driver, service, name, extra)
    wait_script(driver, name, seconds)


def console(driver):
    try:
        return "\n".join(entry["message"] for entry in driver.get_log("browser"))
    except Exception as error:  # the log is a help for the reader only
        return "(no console: %s)" % error


def run_native(args, game, name, settings_path, folder):
    """The same script in the native headless game at 160 dpi; fails the test if it fails there."""
    data = tempfile.mkdtemp(dir=folder)
    native = subprocess.run([args.game, "--headless", "--dpi", "160", "--data-dir", data, "--settings", settings_path,
                             "--script", os.path.join(game.root, "test", name + ".script")],
                            cwd=os.path.join(game.root, "test"), capture_output=True, text=True, timeout=120)
    if native.returncode != 0:
        fail("%s.script natively: %s%s" % (name, native.stdout, native.stderr))


def scenario_play(args, game, session):
    path = game.write_settings(settings_for(session.service))
    run_native(args, game, "play", path, session.folder)
    run_script(session.driver, session.service, "play", "&dpi=160&stage=960x640&data=fresh")


def scenario_reload(args, game, session):
    game.write_settings(settings_for(session.service))
    # Not data=fresh, which keeps the store in memory only: the record must outlive the page.
    run_script(session.driver, session.service, "play", "&dpi=160&stage=960x640")
    run_script(session.driver, session.service, "reload", "&dpi=160&stage=960x640")


def scenario_upright(args, game, session):
    """Upright, the turn picture covers the page and the game waits to start; turned sideways, the
    picture goes and the game starts; the first tap (a real touch, which Chromium counts as a user
    activation only at its end) makes the page fullscreen."""
    game.write_settings(settings_for(session.service))
    driver = session.driver
    driver.get(session.service.site + "?settings=test/settings.json")
    shown = "const turn = document.getElementById('turn'); return !!turn && turn.getClientRects().length > 0 && " \
            "getComputedStyle(turn).visibility !== 'hidden' && turn.complete && turn.naturalWidth > 0"
    harness.wait_for(lambda: driver.execute_script(shown), 20, "the turn picture while upright")
    harness.wait_for(lambda: driver.execute_script("return !!(window.Module && Module.calledRun)"), 60,
                     "the game's files loaded while upright")
    time.sleep(1)
    if driver.execute_script("return window.quillabyStage || null") is not None:
        fail("the game started behind the turn picture")
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": harness.PHONE["height"], "height": harness.PHONE["width"], "deviceScaleFactor": harness.PHONE["pixelRatio"],
        "mobile": True, "screenOrientation": {"type": "landscapePrimary", "angle": 90}})
    harness.wait_for(lambda: not driver.execute_script(shown), 10, "the turn picture to go when turned sideways")
    harness.wait_for(lambda: driver.execute_script("return window.quillabyStage || null"), 30,
                     "the game to start once turned sideways")
    assert not driver.execute_script("return !!document.fullscreenElement"), "fullscreen before any tap"
    for kind, points in (("touchStart", [{"x": 300, "y": 200}]), ("touchEnd", [])):
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
    harness.wait_for(lambda: driver.execute_script("return !!document.fullscreenElement"), 10,
                     "the page to go fullscreen at the first tap")


def tap(driver, x, y):
    """A real touch, down and up, at CSS pixels (x, y)."""
    for kind, points in (("touchStart", [{"x": x, "y": y}]), ("touchEnd", [])):
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})


def scenario_film(args, game, session):
    """The campaign film plays in a <video> element whose time advances, filling the phone's
    screen at its 16:9; a tap pauses it, another resumes it; back releases it."""
    game.write_settings(settings_for(session.service))
    driver = session.driver
    # The script opens the film, lets it play a while, and goes back; the element is watched meanwhile.
    open_script(driver, session.service, "film")
    now = "const video = document.querySelector('video'); " \
          "return video && video.currentSrc && video.currentTime > 0 ? video.currentTime : null"
    first = harness.wait_for(lambda: driver.execute_script(now), 30, "the film's element to play")
    time.sleep(1.5)
    later = driver.execute_script(now)
    if later is None or later <= first:
        fail("the film's time did not advance: %s then %s" % (first, later))
    box = driver.execute_script("const r = document.querySelector('video').getBoundingClientRect(); "
                                "return [r.left, r.top, r.width, r.height, innerWidth, innerHeight]")
    left, top, width, height, page_width, page_height = box
    if height < page_height - 2 or abs(width / height - 16 / 9) > 0.02 or abs(left + width / 2 - page_width / 2) > 2:
        fail("the film does not fill the phone's screen: %s" % box)
    paused = "return document.querySelector('video').paused"
    tap(driver, page_width / 2, page_height / 2)
    harness.wait_for(lambda: driver.execute_script(paused), 5, "a tap to pause the film")
    time.sleep(0.5)
    tap(driver, page_width / 2, page_height / 2)
    harness.wait_for(lambda: not driver.execute_script(paused), 5, "a second tap to resume the film")
    wait_script(driver, "film")
    released = "const video = document.querySelector('video'); return !video || (!video.currentSrc && video.paused)"
    harness.wait_for(lambda: driver.execute_script(released), 10, "the film's element to be released")
    with open(os.path.join(session.folder, "access.log")) as log:
        ranged = [line for line in log if ".mp4" in line or ".webm" in line]
    if not any(" 206 " in line for line in ranged):
        fail("the film was not streamed in ranges: %s" % ranged)


def stand_in_pixels(rgb):
    """Pixels of the stand-in's crossed ink (0xC0287A, drawn opaque), which no picture uses."""
    ink = bytes((0xC0, 0x28, 0x7A))
    count, at = 0, rgb.find(ink)
    while at >= 0:
        if at % 3 == 0:
            count += 1
        at = rgb.find(ink, at + 1)
    return count


def scenario_watch(args, game, session):
    """The demonstration, recorded at 160 dpi, watched on the phone at its own density and stage
    (only its own pictures downloaded): drawn with them, so not one stand-in pixel and no missing
    picture named on the console."""
    game.write_settings(settings_for(session.service))
    driver = session.driver
    open_script(driver, session.service, "watch", "&data=fresh")
    seen = []

    def watching():
        seen.extend(entry["message"] for entry in driver.get_log("browser"))
        return any("WatchView: " in line for line in seen)
    harness.wait_for(watching, 60, "the demonstration on screen")
    width, height, rgb = harness.screenshot_rgb(driver)
    if width < 2400 or height < 1080:
        fail("the page was %dx%d device pixels, not the phone's 2402x1081" % (width, height))
    colours = len({rgb[i:i + 3] for i in range(0, len(rgb), 3 * 997)})
    if colours < 20:
        fail("the screen shows almost nothing: %d colours" % colours)
    count = stand_in_pixels(rgb)
    if count:
        fail("%d stand-in pixels on the watch screen" % count)
    wait_script(driver, "watch")
    seen.extend(entry["message"] for entry in driver.get_log("browser"))
    missing = [line for line in seen if "loading images/" in line or "Couldn't open" in line]
    if missing:
        fail("pictures missing: %s" % missing[:5])


FRAMES_WATCH = """
window.quillabyFrames = [];
(function frame(t) { window.quillabyFrames.push(t); requestAnimationFrame(frame); })(performance.now());
"""


def cream_pixels(rgb):
    """Pixels of the cards' and the hint's cream (0xFFF4D6), give or take the blending's rounding."""
    count = 0
    for i in range(0, len(rgb) - 2, 3):
        if rgb[i] >= 0xF8 and 0xEC <= rgb[i + 1] <= 0xF8 and 0xCE <= rgb[i + 2] <= 0xDE:
            count += 1
    return count


def scenario_hint(args, game, session):
    """A play left alone until the hint comes by itself: the ghost finger is seen, and the frames of
    its search, spread over several, come no later than the frames before it."""
    game.write_settings(settings_for(session.service))
    driver = session.driver
    # First a look at the screen every half second, for when the ghost comes (which holds the
    # frames up, so the frames are watched in a second run of the same play).
    open_script(driver, session.service, "hint", "&dpi=160&stage=960x640&data=fresh")
    started = time.monotonic()
    looks = []
    while not (driver.execute_script(RESULT) or {}).get("done"):
        time.sleep(0.5)
        png = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        width, height, rgb = harness.screenshot_rgb(driver)
        looks.append((time.monotonic() - started, cream_pixels(rgb), png))
    wait_script(driver, "hint")
    looks = looks[:-1]
    least = min(cream for _, cream, _ in looks)
    # The play's view comes with level 1's cards (cream): the play has begun. Once the nut has come
    # to rest the view stands still, and the ghost finger, its way and its line (cream too) come
    # over it: more cream than the still view ever showed.
    begun = next((t for t, cream, _ in looks if cream > least + 1000), None)
    if begun is None:
        fail("the play's cards never showed: at most %d cream pixels" % max(c for _, c, _ in looks))
    still = [cream for t, cream, _ in looks if begun + 3 <= t < begun + 6]
    if not still:
        fail("no look at the play at rest")
    came = next((look for look in looks if look[0] >= begun + 6 and look[1] > max(still) + 1000), None)
    if not came:
        fail("no ghost finger on the screen: at most %d cream pixels after the play came to rest, %d before"
             % (max(c for t, c, _ in looks if t >= begun + 6), max(still)))
    shots = os.environ.get("QUILLABY_WEB_SHOTS")
    if shots:
        import base64
        with open(os.path.join(shots, "hint.png"), "wb") as out:
            out.write(base64.b64decode(came[2]["data"]))
    open_script(driver, session.service, "hint", "&dpi=160&stage=960x640&data=fresh")
    driver.execute_script(FRAMES_WATCH)
    loaded = driver.execute_script("return performance.now()")
    wait_script(driver, "hint")
    frames = driver.execute_script("return window.quillabyFrames")
    # The search ends as the ghost comes (at most 100 ms of it, in frames of at most 4 ms of it):
    # the 2 s before then against the 4 s before those.
    at = loaded + came[0] * 1000

    def gaps(since, until):
        return [b - a for a, b in zip(frames, frames[1:]) if since <= a < until]
    searching, before = gaps(at - 2000, at), gaps(at - 6000, at - 2000)
    if not searching or not before:
        fail("no frames around the hint: %d and %d" % (len(searching), len(before)))
    print("hint: the ghost came %.1f s into the play's page; frames in the 2 s before it: %d, the longest %.1f ms "
          "after the last; in the 4 s before those: %d, the longest %.1f ms"
          % (came[0], len(searching), max(searching), len(before), max(before)))
    if max(searching) > max(2 * max(before), 50):
        fail("a frame came %.1f ms after the last while the hint searched (%.1f ms at most before)"
             % (max(searching), max(before)))


def scenario_stage(args, game, session):
    """Between plays the stage follows the page (the browser's bars shown, then gone); during a
    play it keeps its own, drawn scaled, and takes the page's once the play has gone."""
    game.write_settings(settings_for(session.service))
    driver = session.driver
    ratio = harness.PHONE["pixelRatio"]
    long_side = harness.PHONE["height"]

    def page(height):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": long_side, "height": height, "deviceScaleFactor": ratio, "mobile": True,
            "screenOrientation": {"type": "landscapePrimary", "angle": 90}})
        return [int(long_side * ratio), int(height * ratio)]
    seen = []

    def arrived(view):
        def check():
            seen.extend(entry["message"] for entry in driver.get_log("browser"))
            return any(line.find(view + ": ") >= 0 for line in seen)
        harness.wait_for(check, 60, view + " on screen")

    def stage():
        return driver.execute_script("return window.quillabyStage || null")
    full = [int(long_side * ratio), int(harness.PHONE["width"] * ratio)]
    open_script(driver, session.service, "stage", "&data=fresh")
    harness.wait_for(lambda: stage() == full, 30, "the stage of the whole page, %s" % full)
    # The canvas's own pixels, one for one: a stage a pixel off was drawn scaled, banded at its sides
    # (unless slow frames have already stepped the drawing down to fewer backing pixels).
    canvas, stepped = driver.execute_script("const c = document.getElementById('canvas');"
                                            " return [[c.width, c.height], !!window.quillabyDrawing]")
    if canvas != full and not stepped:
        fail("the canvas has %s pixels for a stage of %s" % (canvas, full))
    arrived("MenuView")
    with_bars = page(360)
    harness.wait_for(lambda: stage() == with_bars, 5, "the menu's stage to follow the page to %s (it is %s)" % (with_bars, stage()))
    arrived("GameView")
    page(harness.PHONE["width"])
    time.sleep(2)
    if stage() != with_bars:
        fail("the stage changed during a play: %s" % stage())
    arrived("LevelSelectView")
    harness.wait_for(lambda: stage() == full, 5, "the stage to follow the page after the play (%s)" % stage())
    wait_script(driver, "stage")
    # Held sideways all along, the phone never needed the turn picture.
    with open(os.path.join(session.folder, "access.log")) as log:
        fetched = [line for line in log if "/turn-" in line]
    if fetched:
        fail("the turn picture was fetched sideways: %s" % fetched)


def thumb_faults(driver, shown):
    """What keeps a thumb from the targets of one screen, in CSS pixels: each hit area at least
    48 x 48, at least 8 from the page's edges, and every press inside it its own."""
    width, height = driver.execute_script("return [innerWidth, innerHeight]")
    stage_w, stage_h = shown["stage"]
    scale = min(width / stage_w, height / stage_h)       # the stage fitted to the page, centred
    left, top = (width - stage_w * scale) / 2, (height - stage_h * scale) / 2
    where = "%s (%s)" % (shown["screen"], shown["state"])
    faults = []
    for target in shown["targets"]:
        x, y, w, h = target["area"]
        x, y, w, h = left + x * scale, top + y * scale, w * scale, h * scale
        name = "%s %s at %.0f,%.0f %.0fx%.0f" % (where, target["name"] or "(unnamed)", x, y, w, h)
        if w < 48 - 0.5 or h < 48 - 0.5:
            faults.append(name + ": smaller than 48x48")
        if min(x, y, width - (x + w), height - (y + h)) < 8 - 0.5:
            faults.append(name + ": nearer than 8 px to the edge")
        if target["owned"] < 1:
            faults.append(name + ": only %d %% of it is its own" % round(target["owned"] * 100))
    return faults


def scenario_targets(args, game, session):
    """A walk of every screen on the phone (its own stage, then a play's results on the stage the
    recorded play was made on, drawn scaled): every pressable element's hit area measured."""
    game.write_settings(settings_for(session.service))
    driver = session.driver
    faults, screens = [], []
    for name, extra in (("targets", "&data=fresh"), ("results", "&data=fresh&dpi=160&stage=960x640")):
        lines = []
        open_script(driver, session.service, name, extra)

        def ended():
            lines.extend(entry["message"] for entry in driver.get_log("browser"))
            return (driver.execute_script(RESULT) or {}).get("done")
        harness.wait_for(ended, 150, "the script %s to end" % name)
        lines.extend(entry["message"] for entry in driver.get_log("browser"))   # what came with the end
        result = driver.execute_script(RESULT)
        if result.get("status") != 0:
            fail("%s.script in the browser: %s" % (name, result.get("message")))
        for shown in harness.hit_areas(lines):
            screens.append(shown["screen"] + "." + shown["state"])
            faults.extend(thumb_faults(driver, shown))
    if len(screens) < 14:
        fail("only %d screens measured: %s" % (len(screens), screens))
    if faults:
        fail("%d hit areas a thumb cannot use:\n  " % len(faults) + "\n  ".join(faults))


# What the console may hold that is not the game's: Chromium's own notes on its software WebGL
# (headless here, a GPU on a phone), and SDL 2.26's audio, whose only Web Audio path is the
# deprecated ScriptProcessorNode (no AudioWorklet one until a later SDL).
NOT_OURS = ("Automatic fallback to software WebGL", "GL Driver Message", "ScriptProcessorNode is deprecated")


def scenario_console(args, game, session):
    """A visit as a phone's player makes it, from the page's own address: the settings file beside
    the page (the build ships one), real touches (the first makes the page fullscreen and lets
    sound start), the menu: no error or warning of the game's own on the console, the viewport
    leaves zooming to CSS, and the page describes itself."""
    settings = game.write_settings(settings_for(session.service))
    shutil.copyfile(settings, os.path.join(game.root, "settings.json"))   # the test's copy only
    driver = session.driver
    driver.get(session.service.site)
    harness.wait_for(lambda: driver.execute_script("return !!(window.Module && Module.calledRun)"), 30, "the game to start")
    time.sleep(1)
    for _ in range(3):
        tap(driver, 300, 200)
        time.sleep(0.7)
    harness.wait_for(lambda: driver.execute_script("return !!document.fullscreenElement"), 10, "fullscreen at a tap")
    running = "return !!(Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state === 'running')"
    harness.wait_for(lambda: driver.execute_script(running), 10, "the sound to start after the first touch")
    time.sleep(8)   # the splash screen, the sign-in screen (Facebook reachable) and its first frames
    tap(driver, 40, 40)
    time.sleep(1)
    entries = driver.get_log("browser")
    ours = [e["message"] for e in entries if e["level"] in ("WARNING", "SEVERE")
            and not any(known in e["message"] for known in NOT_OURS)]
    if ours:
        fail("the console holds the game's own errors or warnings:\n  " + "\n  ".join(ours))
    viewport = driver.execute_script("return document.querySelector('meta[name=viewport]').content")
    if "user-scalable" in viewport or "maximum-scale" in viewport:
        fail("the viewport stops zooming itself: " + viewport)
    if not driver.execute_script("const d = document.querySelector('meta[name=description]'); return d && d.content"):
        fail("the page has no description")
    if driver.execute_script("return getComputedStyle(document.getElementById('canvas')).touchAction") != "none":
        fail("the canvas lets the browser zoom and scroll under a finger")


def start_facebook(args):
    process = subprocess.Popen([args.facebook], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    found = {}
    for _ in range(3):
        key, value = process.stdout.readline().split()
        found[key] = value
    return process, found


def verified(service):
    with urllib.request.urlopen(service.origin + "/metrics") as answer:
        for line in answer.read().decode().splitlines():
            name, _, value = line.partition(" ")
            if name == 'quillaby_scores_verifications_total{outcome="verified"}':
                return int(value)
    return None


def scenario_signin(args, game, session_maker):
    facebook, addresses = start_facebook(args)
    try:
        with session_maker(["--graph-address", addresses["graph"], "--verify", "required"]) as session:
            path = game.write_settings(settings_for(session.service, addresses))
            run_native(args, game, "signin", path, session.folder)
            if "30.4" not in session.service.scores(1, 1, ["100001"]) or verified(session.service) != 1:
                fail("the native play's score was not verified at the service")
            run_script(session.driver, session.service, "signin", "&dpi=160&stage=960x640&data=fresh")
            # The same play from the browser: its token checked, its replay played out, once more.
            harness.wait_for(lambda: verified(session.service) == 2, 20, "the browser's score verified at the service")
    finally:
        facebook.stdin.close()
        facebook.wait(10)


def scenario_offline(args, game, session):
    """Once online, then with the service stopped: the page starts from the service worker and plays."""
    game.write_settings(settings_for(session.service))
    driver = session.driver
    driver.get(session.service.site + "?settings=test/settings.json&dpi=160")
    harness.wait_for(lambda: driver.execute_script("return !!navigator.serviceWorker.controller"), 30,
                     "the service worker to control the page")
    # The test's own files go through the worker once, so that it keeps them too.
    for name in ("offline.script", "settings.json", "replays/level1-nut1.replay"):
        driver.execute_async_script("fetch(arguments[0]).then(() => arguments[1](true), () => arguments[1](false))",
                                    "test/" + name)
    time.sleep(5)   # the packages the page loaded are handed to the worker after the load
    session.service.stop()
    run_script(driver, session.service, "offline", "&dpi=160&stage=960x640&data=fresh")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=["play", "reload", "upright", "film", "signin", "offline", "watch", "stage", "targets", "console",
                                             "hint"])
    for option in ("--web", "--scores", "--game", "--facebook", "--source"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    for key in ("web", "scores", "game", "facebook", "source"):
        setattr(args, key, os.path.abspath(getattr(args, key)))
    folder = tempfile.mkdtemp(prefix="quillaby-game-")
    try:
        game = Game(args, folder)

        def session_maker(extra=("--trust-uids", "--verify", "off")):
            return harness.Session(args.scores, game.root, extra, upright=args.scenario == "upright",
                                   autoplay=args.scenario != "console")
        if args.scenario == "signin":
            scenario_signin(args, game, session_maker)
        else:
            with session_maker() as session:
                globals()["scenario_" + args.scenario](args, game, session)
        print("game_test %s: ok" % args.scenario)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
