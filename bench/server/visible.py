#!/usr/bin/env python3
"""visible.py COUNT PORT... : how long a score stored through one instance takes to show on all.

Stores COUNT scores of fresh uids, each through the next instance in turn, and after each answer
asks every other instance until all of them show it. Prints "p50 p99 max" in milliseconds, timed
from the submission's answer (a client that reads its own write sees it at once)."""
import http.client
import sys
import time


def main():
    count = int(sys.argv[1])
    ports = [int(p) for p in sys.argv[2:]]
    conns = {p: http.client.HTTPConnection("127.0.0.1", p, timeout=10) for p in ports}
    form = {"Content-Type": "application/x-www-form-urlencoded"}

    def post(port, path, body):
        conn = conns[port]
        conn.request("POST", "/lab/brackenfold/quillaby/" + path, body, form)
        reply = conn.getresponse()
        text = reply.read()
        if reply.status != 200:
            sys.exit(f"visible.py: {path} on {port} answered {reply.status}")
        return text

    delays = []
    base = 900_000_000 + int(time.time()) % 1000 * 10_000
    for i in range(count):
        uid = str(base + i)
        source = ports[i % len(ports)]
        post(source, "zindleSub.php", f"uid={uid}&nut=2&lvl=3&val=1.23")
        answered = time.perf_counter()
        query = f"data%5B%5D=2&data%5B%5D=3&data%5B%5D=1&data%5B%5D=4&data%5B%5D={uid}"
        waiting = [p for p in ports if p != source]
        while waiting:
            waiting = [p for p in waiting if f"<uid>{uid}</uid>".encode() not in post(p, "zindleGet.php", query)]
            if time.perf_counter() - answered > 10:
                sys.exit(f"visible.py: {uid} not shown by {waiting} after 10 s")
        delays.append((time.perf_counter() - answered) * 1000)
        time.sleep(0.01)
    delays.sort()
    pick = lambda q: delays[min(len(delays) - 1, int(q * len(delays)))]
    print(f"{pick(0.5):.2f} {pick(0.99):.2f} {delays[-1]:.2f}")


main()
