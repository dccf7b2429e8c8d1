#!/usr/bin/python3
"""deploy/nginx/quillaby.conf in a real nginx on loopback, in front of two quillaby-scores
instances: the configuration test, then the web build's types, encodings, caching and ranges,
the paths it must refuse, and the API reaching both instances.

usage: nginx_test.py QUILLABY_SCORES SOURCE_DIR
"""
import http.client
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
BROTLI = "/usr/lib/nginx/modules/ngx_http_brotli_static_module.so"
SECRET = "the secret outside the root"
PLAY = "quillaby-replay 2 level 1 nut 1 seed 3 stage 960x640 dpi 160 play 0123456789abcdef\n1 down 1 1\n9 end\n"


def seed_play(folder):
    """A database with one best score and its play, as the service's schema keeps them."""
    db = sqlite3.connect(os.path.join(folder, "scores.sqlite"))
    db.executescript("""
        CREATE TABLE schema_version (version INTEGER NOT NULL);
        INSERT INTO schema_version VALUES (1), (2);
        CREATE TABLE scores (nut INTEGER NOT NULL, lvl INTEGER NOT NULL, uid TEXT NOT NULL,
            hundredths INTEGER NOT NULL, replay BLOB, PRIMARY KEY (uid, nut, lvl)) WITHOUT ROWID;
    """)
    db.execute("INSERT INTO scores VALUES (1, 1, '77', 3040, ?)", (zlib.compress(PLAY.encode()),))
    db.commit()
    db.close()


def make_root(folder):
    root = os.path.join(folder, "web")
    os.makedirs(os.path.join(root, "assets"))
    files = {
        "index.html": "<!doctype html><title>page</title>",
        "sw.js": "self.addEventListener('fetch', () => {});",
        "manifest.webmanifest": "{}",
        "quillaby.0123abcd45.js": "identity code",
        "quillaby.0123abcd45.js.gz": "gzip code",
        "quillaby.0123abcd45.js.br": "brotli code",
        "quillaby.0123abcd45.wasm": "\0asm",
        "assets/pack-240.data": "package",
        "film.mp4": "".join(chr(ord("a") + i % 26) for i in range(100000)),
    }
    for name, text in files.items():
        with open(os.path.join(root, name), "w") as out:
            out.write(text)
    with open(os.path.join(folder, "secret.txt"), "w") as out:
        out.write(SECRET)
    os.symlink(os.path.join(folder, "secret.txt"), os.path.join(root, "out"))
    for path in (folder, root, os.path.join(root, "assets")):
        os.chmod(path, 0o755)   # nginx's workers run as another user when it starts as root
    return root


def site_config(source, root, port, upstreams):
    with open(os.path.join(source, "deploy/nginx/quillaby.conf")) as text:
        site = text.read()
    site = site.replace("listen 80;", "listen 127.0.0.1:%d;" % port).replace("/srv/quillaby/web/", root + "/")
    site = site.replace("/var/lib/nginx/quillaby-replays", os.path.join(os.path.dirname(root), "replay-cache"))
    site = site.replace("server 127.0.0.1:8081", "server 127.0.0.1:%d" % upstreams[0])
    site = site.replace("server 127.0.0.1:8082", "server 127.0.0.1:%d" % upstreams[1])
    if not os.path.exists(BROTLI):
        site = site.replace("brotli_static on;", "")
    return site


def main_config(folder, site):
    temp = os.path.join(folder, "nginx-temp")
    os.makedirs(temp)
    loads = "load_module %s;\n" % BROTLI if os.path.exists(BROTLI) else ""
    return loads + """
pid %(f)s/nginx.pid;
error_log %(f)s/error.log warn;
daemon off;
worker_processes 1;
events { worker_connections 64; }
http {
    access_log %(f)s/access.log;
    client_body_temp_path %(t)s/body;
    proxy_temp_path %(t)s/proxy;
    fastcgi_temp_path %(t)s/fastcgi;
    uwsgi_temp_path %(t)s/uwsgi;
    scgi_temp_path %(t)s/scgi;
    %(site)s
}
""" % {"f": folder, "t": temp, "site": site}


def get(port, target, headers=None, method="GET", body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.request(method, target, body=body, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    finally:
        connection.close()


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, source = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="quillaby-nginx-")
    services, nginx = [], None
    try:
        root = make_root(folder)
        for index in range(2):
            instance = os.path.join(folder, "service%d" % index)
            os.makedirs(instance)
            seed_play(instance)
            services.append(harness.ScoreService(binary, root, instance, ["--trust-uids", "--verify", "off"]))
        port = harness.free_port()
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as out:
            out.write(main_config(folder, site_config(source, root, port, [s.port for s in services])))
        tested = subprocess.run([NGINX, "-t", "-q", "-c", conf, "-p", folder], capture_output=True, text=True)
        check(tested.returncode == 0, "nginx -t: " + tested.stderr)
        nginx = subprocess.Popen([NGINX, "-c", conf, "-p", folder], stderr=subprocess.PIPE)
        harness.wait_for(lambda: _answers(port), 10, "nginx to answer")

        site = harness.SITE
        hashed = "public, max-age=31536000, immutable"
        cases = [
            (site, "", 200, "text/html; charset=utf-8", None, "no-cache", b"<!doctype html><title>page</title>"),
            (site + "sw.js", "", 200, "text/javascript; charset=utf-8", None, "no-cache", None),
            (site + "manifest.webmanifest", "", 200, "application/manifest+json; charset=utf-8", None, "no-cache", b"{}"),
            (site + "quillaby.0123abcd45.js", "", 200, "text/javascript; charset=utf-8", None, hashed, b"identity code"),
            (site + "quillaby.0123abcd45.js", "gzip", 200, "text/javascript; charset=utf-8", "gzip", hashed, b"gzip code"),
            (site + "quillaby.0123abcd45.wasm", "", 200, "application/wasm", None, hashed, b"\0asm"),
            (site + "assets/pack-240.data", "", 200, "application/octet-stream", None, "no-cache", b"package"),
        ]
        if os.path.exists(BROTLI):
            cases.append((site + "quillaby.0123abcd45.js", "gzip, br", 200, "text/javascript; charset=utf-8", "br", hashed,
                          b"brotli code"))
        for target, encoding, status, kind, coding, cache, body in cases:
            got_status, headers, got = get(port, target, {"Accept-Encoding": encoding} if encoding else {})
            what = "%s (%s): %s %s" % (target, encoding, got_status, headers)
            check(got_status == status and headers.get("content-type") == kind, what)
            check(headers.get("content-encoding") == coding and headers.get("cache-control") == cache, what)
            check(body is None or got == body, what + " body " + repr(got[:40]))
            check(coding is None or "Accept-Encoding" in headers.get("vary", ""), what)

        status, headers, body = get(port, site + "film.mp4", {"Range": "bytes=10-19"})
        check(status == 206 and headers.get("content-range") == "bytes 10-19/100000" and body == b"klmnopqrst",
              "range: %s %s %r" % (status, headers, body))
        status, headers, _ = get(port, site)
        check(get(port, site, {"If-None-Match": headers["etag"]})[0] == 304, "revalidation")
        check(get(port, "/lab/brackenfold/quillaby")[0] == 301, "the prefix without its slash")

        for target in (site + "../../../secret.txt", site + "%2e%2e/%2e%2e/%2e%2e/secret.txt", site + "out",
                       site + "assets/", site + "quillaby.0123abcd45.js.gz", site + "index.html%00.png"):
            status, _, body = get(port, target)
            check(status in (400, 403, 404) and SECRET.encode() not in body and b"pack-240" not in body,
                  "%s: %s %r" % (target, status, body[:80]))
        check(get(port, site + "index.html", method="POST", body="x")[0] == 403, "POST to a file")

        # The API: answered by the service, never by a file, spread over both instances.
        for uid in range(6):
            status, _, body = get(port, site + "zindleSub.php", {"Content-Type": harness.FORM}, "POST",
                                  "uid=%d&nut=1&lvl=1&val=20" % (uid + 1))
            check(status == 200, "submission through nginx: %s %r" % (status, body))
        status, _, body = get(port, site + "external.php")
        check(status == 200 and b"Brackenfold" in body, "the shared post's page")
        check(get(port, "/healthz")[0] == 200, "health")

        # A stored play is asked of the instances once for its max-age, however many ask for it.
        replay = site + "replay?uid=77&nut=1&lvl=1"
        for _ in range(4):
            status, headers, body = get(port, replay)
            check(status == 200 and body == PLAY.encode() and headers.get("cache-control") == "public, max-age=60",
                  "a stored play through nginx: %s %s %r" % (status, headers, body[:80]))
        check(get(port, replay, {"If-None-Match": headers["etag"]})[0] == 304, "a play's revalidation")
        asked = 0
        for service in services:
            for line in get(service.port, "/metrics")[2].decode().splitlines():
                if line.startswith('quillaby_scores_requests_total{endpoint="replay",'):
                    asked += int(line.split()[-1])
        check(asked == 1, "the play was asked of the instances %d times" % asked)
        for service in services:
            log = os.path.join(service.folder, "access.log")
            harness.wait_for(lambda: os.path.exists(log) and "zindleSub.php" in open(log).read(), 10,
                             "submissions at both instances")
        print("nginx_test: ok")
        return 0
    finally:
        if nginx is not None:
            nginx.terminate()
            nginx.wait(10)
        for service in services:
            service.stop()
        shutil.rmtree(folder, ignore_errors=True)


def _answers(port):
    try:
        return get(port, "/healthz")[0] == 200
    except OSError:
        time.sleep(0.05)
        return False


if __name__ == "__main__":
    sys.exit(main())
