"""The SVG drawing shared by the picture generators (play_art.py, piece_art.py): numbers and
paths in SVG's text, the hand-drawn line, the picture's frame, and the command line that writes
the pictures.
"""
import math
import os
import sys


def rot(v, a):
    c, s = math.cos(a), math.sin(a)
    return (v[0] * c - v[1] * s, v[0] * s + v[1] * c)


def fmt(v):
    text = "%.2f" % v
    return "0" if text in ("0.00", "-0.00") else text.rstrip("0").rstrip(".")


def path_of(poly, closed=True):
    return "M" + " L".join("%s,%s" % (fmt(p[0]), fmt(p[1])) for p in poly) + (" Z" if closed else "")


def wobbly(points, rng, closed, step, amount=0.7):
    """A hand-drawn line through the points: each edge split into pieces about `step` long nudged
    sideways by up to `amount`."""
    out = []
    edges = len(points) if closed else len(points) - 1
    for i in range(edges):
        a, b = points[i], points[(i + 1) % len(points)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        if length == 0:
            continue
        nx, ny = -dy / length, dx / length
        pieces = max(1, int(length / step))
        for k in range(pieces):
            t = k / pieces
            j = rng.uniform(-amount, amount) if k else 0
            out.append((a[0] + dx * t + nx * j, a[1] + dy * t + ny * j))
    if not closed:
        out.append(points[-1])
    return path_of(out, closed)


def svg(width, height, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">\n%s\n</svg>\n'
            % (fmt(width), fmt(height), fmt(width), fmt(height), "\n".join(body)))


def main(argv, all_pictures):
    """`--list` prints the pictures' names, one a line; OUTDIR writes OUTDIR/<name>.svg, touching
    only the files whose text changes. all_pictures() gives {name: svg text}."""
    if len(argv) == 2 and argv[1] == "--list":
        print("\n".join(sorted(all_pictures())))
        return 0
    if len(argv) != 2:
        print("usage: %s --list | OUTDIR" % os.path.basename(argv[0]), file=sys.stderr)
        return 2
    outdir = argv[1]
    for name, text in sorted(all_pictures().items()):
        path = os.path.join(outdir, name + ".svg")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        try:
            with open(path, encoding="utf-8") as existing:
                if existing.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0
