"""What the browser tests share: the score service as a real process serving a web folder on
loopback, headless Chromium (over WebDriver) emulating a phone held sideways or upright, a copy of
the web build to serve, and readings of the page (its screenshot's pixels, the `hits` a script
printed)."""
import base64
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService

SITE = "/lab/brackenfold/quillaby/"
FORM = "application/x-www-form-urlencoded"
# The phone the tests emulate: 412x915 CSS pixels at a pixel ratio of 2.625, with touch.
PHONE = {"width": 412, "height": 915, "pixelRatio": 2.625, "touch": True}
PHONE_AGENT = ("Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0 Mobile Safari/537.36")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ScoreService:
    """quillaby-scores --web-root DIR on 127.0.0.1:port; stop() and start() again keep the port
    and the database, as a service restarted after an outage does."""

    def __init__(self, binary, web_root, folder, extra=()):
        self.binary, self.web_root, self.folder, self.extra = binary, web_root, folder, list(extra)
        self.port = free_port()
        self.process = None
        self.start()

    @property
    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    @property
    def site(self):
        return self.origin + SITE

    def start(self):
        log = open(os.path.join(self.folder, "service.log"), "ab")
        self.process = subprocess.Popen(
            [self.binary, "--listen", "127.0.0.1:%d" % self.port, "--db", "sqlite:" + os.path.join(self.folder, "scores.sqlite"),
             "--web-root", self.web_root, "--access-log", os.path.join(self.folder, "access.log")] + self.extra,
            stdout=log, stderr=log)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("quillaby-scores exited with %d; see %s" % (self.process.returncode, log.name))
            try:
                with urllib.request.urlopen(self.origin + "/healthz", timeout=2):
                    return
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.05)
        raise RuntimeError("quillaby-scores did not answer within 20 s")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def post(self, name, body):
        request = urllib.request.Request(self.site + name, data=body.encode(), headers={"Content-Type": FORM})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, answer.read().decode()

    def scores(self, nut, level, uids):
        body = "&".join("data%5B%5D=" + str(value) for value in [nut, level, 1, 4] + list(uids))
        return self.post("zindleGet.php", body)[1]


def chromium(profile, upright=True, autoplay=True):
    """Headless Chromium emulating the phone; upright=False turns it sideways (915x412);
    autoplay=False keeps a phone's rule that sound starts only after a gesture."""
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    metrics = dict(PHONE)
    if not upright:
        metrics["width"], metrics["height"] = PHONE["height"], PHONE["width"]
    options.add_experimental_option("mobileEmulation", {"deviceMetrics": metrics, "userAgent": PHONE_AGENT})
    # The closed network refuses Chromium's own connections: it is told not to make them.
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if autoplay:
        options.add_argument("--autoplay-policy=no-user-gesture-required")
    if os.geteuid() == 0:   # Chromium's sandbox cannot start as root; everyone else keeps it
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=DriverService(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    return driver


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("waited %g s for %s" % (seconds, what))


class Session:
    """A temporary folder, the service and a browser, torn down together whatever happens."""

    def __init__(self, binary, web_root, extra=(), upright=False, autoplay=True):
        self.folder = tempfile.mkdtemp(prefix="quillaby-web-")
        self.service = None
        self.driver = None
        try:
            self.service = ScoreService(binary, web_root, self.folder, extra)
            self.driver = chromium(os.path.join(self.folder, "profile"), upright, autoplay)
        except BaseException:
            self.close()
            raise

    def close(self):
        # Ending the WebDriver session stops the browser; without it Chromium stays behind.
        if self.driver is not None:
            self.driver.quit()
        if self.service is not None:
            self.service.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


@contextlib.contextmanager
def web_copy(web, scripts, prefix):
    """A temporary copy of the web build WEB with the folder SCRIPTS under test/; yields its root."""
    if not os.path.isfile(os.path.join(web, "index.html")):
        raise SystemExit("%s/index.html is missing: build the web build first (scripts/web --build; "
                         "scripts/test does it)" % web)
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        root = os.path.join(folder, "web")
        shutil.copytree(web, root)
        shutil.copytree(scripts, os.path.join(root, "test"))
        yield root
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def screenshot_rgb(driver):
    """The page as shown, in device pixels: (width, height, RGB bytes), through ImageMagick."""
    png = base64.b64decode(driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"])
    size = subprocess.run(["identify", "-format", "%w %h", "png:-"], input=png, capture_output=True, check=True).stdout
    width, height = (int(n) for n in size.split())
    rgb = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=png, capture_output=True, check=True).stdout
    return width, height, rgb


def hit_areas(lines):
    """The `hits` lines a script printed to the console, as dictionaries."""
    found = []
    for line in lines:
        # Chromium's log quotes the console's text as a JSON string after the script's place.
        quoted = line.find(' "')
        if quoted >= 0 and line.endswith('"'):
            try:
                line = json.loads(line[quoted + 1:])
            except ValueError:
                pass
        at = line.find("hits {")
        if at >= 0:
            text = line[at + 5:]
            found.append(json.loads(text[:text.rfind("}") + 1]))
    return found
