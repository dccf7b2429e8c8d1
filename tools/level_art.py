#!/usr/bin/python3
"""Draws the level select's picture of each level (LevelOne, LevelTwo, LevelThree) as SVG: the whole
level in small, from the same layouts piece_art.py draws the pieces from, so every ledge, wedge,
spinner, bar and seesaw stands where the game builds its body; with the walls and the ceiling's
opening as the play makes them, the nut's start above the opening and the goal's flag.

    level_art.py --list                   names of the pictures, one a line
    level_art.py OUTDIR                   writes OUTDIR/<name>.svg, touching only changed files
    level_art.py --check LEVEL DUMP.json  checks the picture of LEVEL against the level as the game
                                          builds it (`quillaby --dump-level LEVEL`): every body drawn
                                          where it is, nothing drawn that is not there
"""
import json
import math
import sys

import piece_art
import svgart
from svgart import fmt, main

GAME_W, GAME_H = 1380, 2800                # px: play::PlayState::gameWidth and gameHeight
HEIGHT = 124                               # the picture's height at 160 dpi
MARGIN = 3                                 # px round the level, for the outline
SCALE = (HEIGHT - 2 * MARGIN) / GAME_H
WIDTH = math.ceil(GAME_W * SCALE + 2 * MARGIN)
GOAL = (150, 2600)                         # the goal's corner, as the play places it
START = (100, -50)                         # the nut's corner at the start

COLOURS = {"ledge": "#4F8F4A", "wedge": "#6FAA63", "turner": "#D5E27A", "base": "#5C9A57"}
SKY, BARK, LINE = "#9BD19B", "#6B4226", "#1F3D22"
NAMES = {1: "LevelOne", 2: "LevelTwo", 3: "LevelThree"}
LAYOUTS = {1: piece_art.level_one, 2: piece_art.level_two, 3: piece_art.level_three}


def walls():
    """The play's walls, ceiling, floor and the block under the goal (PlayState::makeWalls): centre
    and half size."""
    w, h = GAME_W, GAME_H
    return [((0, h / 2), (100, h / 2)), ((w + 10, h / 2), (100, h / 2)), (((w + 520) / 2, 0), (w / 2, 100)),
            ((w / 2, h), (w / 2, 100)), ((150, h - 100), (30, 35))]


def wall_polygon(centre, half):
    (cx, cy), (hx, hy) = centre, half
    return [(cx - hx, cy - hy), (cx + hx, cy - hy), (cx + hx, cy + hy), (cx - hx, cy + hy)]


def at(p):
    return (MARGIN + p[0] * SCALE, MARGIN + p[1] * SCALE)


def picture(number):
    level = LAYOUTS[number]()
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">'
           % (fmt(WIDTH), fmt(HEIGHT), fmt(WIDTH), fmt(HEIGHT)),
           '<defs><clipPath id="level"><rect x="%s" y="%s" width="%s" height="%s" rx="3"/></clipPath></defs>'
           % (fmt(MARGIN), fmt(MARGIN), fmt(GAME_W * SCALE), fmt(GAME_H * SCALE)),
           '<g clip-path="url(#level)">',
           '<rect x="0" y="0" width="%s" height="%s" fill="%s"/>' % (fmt(WIDTH), fmt(HEIGHT), SKY)]
    for centre, half in walls():
        out.append('<path d="%s" fill="%s"/>' % (svgart.path_of([at(p) for p in wall_polygon(centre, half)]), BARK))
    for style, polygons, pin in level.bodies:
        for poly in polygons:
            out.append('<path d="%s" fill="%s" stroke="%s" stroke-width="0.5" stroke-linejoin="round"/>'
                       % (svgart.path_of([at(p) for p in poly]), COLOURS[style], LINE))
        if pin:
            x, y = at(pin)
            out.append('<circle cx="%s" cy="%s" r="0.9" fill="%s"/>' % (fmt(x), fmt(y), LINE))
    # The goal's flag on its pole, and the nut above the opening it drops through.
    gx, gy = at((GOAL[0] + 25, GOAL[1] + 25))
    out.append('<path d="M%s,%s L%s,%s" stroke="%s" stroke-width="0.8"/>' % (fmt(gx), fmt(gy), fmt(gx), fmt(gy - 9), LINE))
    out.append('<path d="M%s,%s L%s,%s L%s,%s Z" fill="#E0463C" stroke="%s" stroke-width="0.4"/>'
               % (fmt(gx), fmt(gy - 9), fmt(gx + 6), fmt(gy - 7), fmt(gx), fmt(gy - 5), LINE))
    nx, ny = at((START[0] + 25, START[1] + 25 + 60))
    out.append('<circle cx="%s" cy="%s" r="2.2" fill="#E3A45A" stroke="%s" stroke-width="0.5"/>' % (fmt(nx), fmt(ny), LINE))
    out.append('</g>')
    out.append('<rect x="%s" y="%s" width="%s" height="%s" rx="3" fill="none" stroke="#2B3A2A" stroke-width="1.5"/>'
               % (fmt(MARGIN), fmt(MARGIN), fmt(GAME_W * SCALE), fmt(GAME_H * SCALE)))
    out.append('</svg>')
    return "\n".join(out) + "\n"


def all_pictures():
    return {NAMES[n]: picture(n) for n in NAMES}


def check(number, dump_path):
    """Every body the game builds is drawn: a fixed body by its outline, a turning one (which the
    game starts at an angle of its own) by its pin; and every drawn body is built."""
    with open(dump_path, encoding="utf-8") as f:
        dump = json.load(f)
    drawn = LAYOUTS[number]().bodies
    fixed = [poly for style, polys, pin in drawn if pin is None for poly in polys]
    fixed += [wall_polygon(c, h) for c, h in walls()]
    pins = [pin for style, polys, pin in drawn if pin is not None]
    problems = []

    def same(a, b):
        if len(a) != len(b):
            return False
        return any(all(math.dist(a[i], b[(i + k) % len(b)]) < 1.5 for i in range(len(a))) for k in range(len(b)))

    built_fixed, built_pins = [], []
    for body in dump["bodies"]:
        if body["type"] == "static":
            for fixture in body["fixtures"]:
                if fixture["shape"] == "polygon":
                    built_fixed.append([tuple(v) for v in fixture["vertices"]])
        elif body["type"] in ("dynamic", "kinematic") and body.get("tag") != "nut":
            built_pins.append(tuple(body["position"]))
    for poly in built_fixed:
        if not any(same(poly, other) for other in fixed):
            problems.append("a body at %s is not drawn" % (poly[0],))
    for poly in fixed:
        if not any(same(poly, other) for other in built_fixed):
            problems.append("a drawn body at %s is not in the level" % (poly[0],))
    for pin in built_pins:
        if not any(math.dist(pin, other) < 1.5 for other in pins):
            problems.append("a moving body at %s is not drawn" % (pin,))
    for pin in pins:
        if not any(math.dist(pin, other) < 1.5 for other in built_pins):
            problems.append("a drawn moving body at %s is not in the level" % (pin,))
    for problem in problems:
        print("level_art: level %d: %s" % (number, problem), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--check":
        sys.exit(check(int(sys.argv[2]), sys.argv[3]))
    sys.exit(main(sys.argv, all_pictures))
