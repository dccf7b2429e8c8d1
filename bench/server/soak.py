#!/usr/bin/python3
"""The service's attacks at once against a sanitizer build of quillaby-scores (the asan preset's by
default) for SECONDS: replay GETs in a flood (wrk), slow replays from 60 accounts on 20 loopback
addresses, an honest player, backups (whole and refused), malformed requests; then SIGTERM. Prints
what each kind of client was answered, the service's exit status and every sanitizer line in its
standard error, which must be none.

usage: soak.py [SECONDS=600] [BUILD_DIR=build/asan]
"""
import json, os, random, re, socket, subprocess, sys, threading, time, urllib.parse, urllib.request

import shutil
import tempfile

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SECONDS = int(sys.argv[1]) if len(sys.argv) > 1 else 600
BUILD = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else SRC + "/build/asan"
BIN = BUILD + "/quillaby-scores"
DIR = tempfile.mkdtemp(prefix="quillaby-soak-")
version = re.search(r'"([0-9a-f]{16})"', open(BUILD + "/src/PlayVersion.cpp").read()).group(1)

def play(level, nut):
    text = open("%s/tests/replays/level%d-nut%d.replay" % (SRC, level, nut)).read().splitlines()
    outcome = json.load(open("%s/tests/replays/level%d-nut%d.outcome" % (SRC, level, nut)))
    head = re.sub(r" play [0-9a-f]+$", "", text[0]) + " play " + version
    events = [l for l in text[1:] if not l.endswith(" end")]
    return "\n".join([head] + events + ["%d end" % outcome["frames"]]) + "\n", str(outcome["score"])

honest, honest_score = play(1, 1)
slow_events = []
update = 1
while update + 7 < 18090:
    slow_events += ["%d down 200 140" % update, "%d up 200 140" % (update + 7)]
    update += 14
slow = "quillaby-replay 2 level 1 nut 1 seed 0 stage 960x640 dpi 160 play %s\n" % version
body = "\n".join(slow_events) + "\n18090 end\n"
while len(slow) + len(body) > 40 * 1024:
    slow_events = slow_events[:-2]
    body = "\n".join(slow_events) + "\n18090 end\n"
slow += body

env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:halt_on_error=0", UBSAN_OPTIONS="print_stacktrace=1")
log = open(DIR + "/service.err", "w")
service = subprocess.Popen([BIN, "--listen", "127.0.0.1:0", "--db", "sqlite:" + DIR + "/scores.sqlite", "--trust-uids",
                            "--verify-threads", "4", "--access-log", "off", "--connections-per-address", "4096",
                            "--site-dir", BUILD + "/assets/server"], stdout=subprocess.PIPE, stderr=log, env=env, text=True)
port = None
for _ in range(600):
    found = re.search(r"listening on 127\.0\.0\.1:(\d+)", open(DIR + "/service.err").read())
    if found:
        port = int(found.group(1))
        break
    time.sleep(0.1)
site = "http://127.0.0.1:%d/lab/brackenfold/quillaby/" % port
stop = time.monotonic() + SECONDS
counts = {}
lock = threading.Lock()

def count(what):
    with lock:
        counts[what] = counts.get(what, 0) + 1

def post(path, form, source="127.0.0.1", timeout=60):
    data = urllib.parse.urlencode(form).encode()
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))
    s.sendall(("POST /lab/brackenfold/quillaby/%s HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: %d\r\nConnection: close\r\n\r\n" % (path, len(data))).encode() + data)
    out = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            out += chunk
    finally:
        s.close()
    return int(out[9:12]) if out.startswith(b"HTTP/1.1 ") else -1

def honest_player():
    uid = 7
    while time.monotonic() < stop:
        try:
            count("honest %d" % post("zindleSub.php", {"uid": uid, "nut": 1, "lvl": 1, "val": honest_score, "replay": honest},
                                     "127.0.0.2"))
        except OSError:
            count("honest error")
        uid += 1
        time.sleep(0.05)

def flood(index):
    source = "127.0.1.%d" % (1 + index % 20)
    while time.monotonic() < stop:
        try:
            count("flood %d" % post("zindleSub.php", {"uid": 600000 + index % 60, "nut": 1, "lvl": 1, "val": "600", "replay": slow},
                                    source))
        except OSError:
            count("flood error")

def backups():
    i = 0
    while time.monotonic() < stop:
        for target in (DIR + "/copy%d.sqlite" % (i % 2), DIR + "/scores.sqlite-wal", DIR + "/scores.sqlite", DIR + "/x\ny"):
            done = subprocess.run([BIN, "backup", "--db", "sqlite:" + DIR + "/scores.sqlite", "--to", target],
                                  capture_output=True, text=True, env=env)
            count("backup %d" % done.returncode)
            if "ERROR: AddressSanitizer" in done.stderr or "runtime error" in done.stderr:
                count("backup sanitizer")
                print(done.stderr, file=sys.stderr)
        i += 1
        time.sleep(1)

def malformed():
    cases = [b"GET / HTTP/9.9\r\n\r\n", b"GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
             b"GET /healthz HTTP/1.1\r\nHost: a\r\nX(a): 1\r\n\r\n",
             b"POST /lab/brackenfold/quillaby/zindleSub.php HTTP/1.1\r\nHost: x\r\nContent-Length: +3\r\n\r\nabc",
             b"GET /lab/brackenfold/quillaby/replay?uid=7&nut=1&lvl=1 HTTP/1.1\r\nHost: x\r\nIf-None-Match: \"abc*\"\r\n\r\n",
             b"GET /lab/brackenfold/quillaby/replay?" + b"&".join(b"a%d=1" % i for i in range(3000)) + b" HTTP/1.1\r\nHost: x\r\n\r\n",
             b"GET /" + b"a" * 40000 + b" HTTP/1.1\r\nHost: x\r\n\r\n"]
    while time.monotonic() < stop:
        data = random.choice(cases)
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=3)
            s.sendall(data)
            s.recv(4096)
            s.close()
            count("malformed answered")
        except OSError:
            count("malformed cut")

wrk = subprocess.Popen(["wrk", "-t2", "-c200", "-d%ds" % SECONDS, site + "replay?uid=7&nut=1&lvl=1"], stdout=subprocess.PIPE,
                       text=True)
threads = [threading.Thread(target=honest_player), threading.Thread(target=backups), threading.Thread(target=malformed)]
threads += [threading.Thread(target=flood, args=(i,)) for i in range(60)]
for t in threads:
    t.start()
for t in threads:
    t.join(max(1, stop - time.monotonic() + 90))
    if t.is_alive():
        print("a client thread still waits:", t.name, flush=True)
print("clients done", json.dumps(counts, sort_keys=True), flush=True)
print(wrk.communicate()[0].strip().splitlines()[-2], flush=True)
service.terminate()
print("service exit", service.wait(60))
log.close()
err = open(DIR + "/service.err").read()
reports = [l for l in err.splitlines() if "AddressSanitizer" in l or "runtime error" in l or "LeakSanitizer" in l]
print(json.dumps(counts, sort_keys=True))
print("sanitizer lines:", len(reports))
for l in reports[:20]:
    print(l)
shutil.rmtree(DIR, ignore_errors=True)
sys.exit(1 if reports else 0)
