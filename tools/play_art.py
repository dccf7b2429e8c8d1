#!/usr/bin/python3
"""Draws the pictures of the play itself (the nuts with their crack stages and explosion, the broken
pieces, holes and fingers, the side columns, the borders and the goal) as SVG, each from the geometry
of the bodies it shows.

A picture is placed the way the game places it: a sprite that follows a body draws its picture with
the top-left corner at (body position - half the frame - offset), turned by the display angle about
the picture's own centre, so a point v of the body (relative to the body's position) lies in the
frame at rot(v + offset, -angle) + frame / 2. The outlines below are carried through that, so each
picture lies exactly on its body; where a body reaches past its picture's fixed frame the picture
shows the part inside the frame. Scenery pictures are laid out from the walls' world coordinates.

    play_art.py --list          names of the pictures, one a line ("play/NutImg", ...)
    play_art.py OUTDIR          writes OUTDIR/<name>.svg, touching only files whose text changes

The numbers mirror src/play/pieces/Nut.cpp, BrokenNut.cpp, Hole.cpp, Finger.cpp and src/play/PlayState.cpp.
"""
import math
import random
import sys

from svgart import fmt, main, path_of, rot, svg, wobbly

PI = math.pi

LINE = "#2B3A2A"           # the outline of every piece, as on the nut pictures of the screens
NORMAL = "#D9A15A"
TOUCHY = "#F29AAE"
BOMB = "#4E5560"
FLAME = "#F4A63A"
EMBER = "#E0584F"
SPARK = "#FFE066"
BARK = "#7A5634"
BARK_DARK = "#5A3E25"
BARK_LIGHT = "#A07A4E"
LEAF = "#4F8F4A"
LEAF_LIGHT = "#A9DB8F"
SKIN = "#F7C6A3"

NUT_RADIUS = 45            # Nut::radius
FINGER_RADIUS = 30         # Finger::size
SHELL_S = 45 * math.sin(PI / 3)
SHELL_C = 45 * math.cos(PI / 3)


# --- geometry --------------------------------------------------------------------------------

def octagon(cx, cy, r, start=0.0):
    """The body's octagon: vertices at start + k * 45 degrees, k = 1 to 8 (y down, clockwise)."""
    return [(cx + r * math.cos(start + k * PI / 4), cy + r * math.sin(start + k * PI / 4)) for k in range(1, 9)]


def in_frame(vertices, offset, display_angle, frame):
    """Body-relative points carried into a picture frame (see the module's comment)."""
    fw, fh = frame
    out = []
    for v in vertices:
        p = rot((v[0] + offset[0], v[1] + offset[1]), -display_angle)
        out.append((p[0] + fw / 2, p[1] + fh / 2))
    return out


def scaled(points, centre, factor):
    return [(centre[0] + (p[0] - centre[0]) * factor, centre[1] + (p[1] - centre[1]) * factor) for p in points]


# --- drawing ---------------------------------------------------------------------------------

def shell(poly, fill, rng, clip_id, shade=True):
    """A filled outline with a shaded lower side and a highlight; the outline's outer edge is the body's."""
    centre = (sum(p[0] for p in poly) / len(poly), sum(p[1] for p in poly) / len(poly))
    inner = scaled(poly, centre, 0.965)
    out = ['<defs><clipPath id="%s"><path d="%s"/></clipPath></defs>' % (clip_id, path_of(poly))]
    if shade:
        # The colour over a darker copy shifted up and left: the lower right stays in shadow.
        out.append('<path d="%s" fill="%s"/>' % (path_of(poly), fill))
        out.append('<g clip-path="url(#%s)">' % clip_id)
        out.append('<path d="%s" fill="#000000" fill-opacity="0.18"/>' % path_of(poly))
        out.append('<path d="%s" fill="%s"/>' % (path_of([(p[0] - 6, p[1] - 7) for p in poly]), fill))
        out.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="#FFFFFF" opacity="0.35"/>'
                   % (fmt(centre[0] - 12), fmt(centre[1] - 22), 13, 5.5))
        out.append('</g>')
    else:
        out.append('<path d="%s" fill="%s"/>' % (path_of(poly), fill))
    out.append('<path d="%s" fill="none" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
               % (wobbly(inner, rng, True, 10, 0.5), LINE))
    return out


def face(cx, cy, grumpy, rng):
    out = ['<circle cx="%s" cy="%s" r="3.6" fill="%s"/>' % (fmt(cx - 11), fmt(cy - 3), LINE),
           '<circle cx="%s" cy="%s" r="3.6" fill="%s"/>' % (fmt(cx + 11), fmt(cy - 3), LINE)]
    if grumpy:
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="2.4" stroke-linecap="round"/>'
                   % (wobbly([(cx - 17, cy - 13), (cx - 6, cy - 9)], rng, False, 12), LINE))
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="2.4" stroke-linecap="round"/>'
                   % (wobbly([(cx + 17, cy - 13), (cx + 6, cy - 9)], rng, False, 12), LINE))
        out.append('<path d="M%s,%s q%s,%s %s,0" fill="none" stroke="%s" stroke-width="2.4" stroke-linecap="round"/>'
                   % (fmt(cx - 9), fmt(cy + 13), 9, -7, 18, LINE))
    else:
        out.append('<path d="M%s,%s q%s,%s %s,0" fill="none" stroke="%s" stroke-width="2.4" stroke-linecap="round"/>'
                   % (fmt(cx - 10), fmt(cy + 8), 10, 9, 20, LINE))
    return out


# --- the nuts --------------------------------------------------------------------------------

def nut_picture():
    fw, fh = 100, 91
    rng = random.Random("NutImg")
    poly = in_frame(octagon(0, 0, NUT_RADIUS), (0, 0), 0, (fw, fh))
    body = shell(poly, NORMAL, rng, "nut")
    # A few grain lines on the shell.
    for k in range(3):
        y = 30 + 14 * k
        body.append('<path d="%s" fill="none" stroke="%s" stroke-opacity="0.25" stroke-width="1.6" '
                    'stroke-linecap="round"/>' % (wobbly([(26 + 4 * k, y + 22), (74 - 3 * k, y + 20)], rng, False, 8, 1.2), LINE))
    body += face(50, 45.5, False, rng)
    return svg(fw, fh, body)


def crack_paths(rng, count, centre, radius):
    """Cracks from the rim towards the middle, each a few jagged steps; the first `count` are kept."""
    cracks = []
    angles = [-PI / 2 + 0.35, PI / 5, PI - 0.4, PI / 2 + 0.3, -PI / 4 - 0.9, PI / 12 + 1.9]
    for i, a in enumerate(angles):
        start = (centre[0] + radius * math.cos(a), centre[1] + radius * math.sin(a))
        points = [start]
        length = radius * (0.55 + 0.06 * i)
        for step in range(1, 5):
            t = length * step / 4
            jag = rng.uniform(-6, 6)
            points.append((start[0] - t * math.cos(a) + jag * math.sin(a), start[1] - t * math.sin(a) - jag * math.cos(a)))
        cracks.append(points)
    return cracks[:count]


def touchy_picture():
    fw, fh, frames = 100, 95, 7
    body = []
    for frame in range(frames):
        rng = random.Random("TouchyImg")
        poly = in_frame(octagon(0, 0, NUT_RADIUS), (0, 0), 0, (fw, fh))
        poly = [(p[0] + frame * fw, p[1]) for p in poly]
        cx = frame * fw + 50
        body.append('<g>')
        body += shell(poly, TOUCHY, rng, "touchy%d" % frame)
        body += face(cx, 47.5, True, rng)
        crack_rng = random.Random("cracks")
        for crack in crack_paths(crack_rng, frame, (cx, 47.5), NUT_RADIUS - 4):
            body.append('<path d="%s" fill="none" stroke="%s" stroke-width="2.6" stroke-linejoin="round" '
                        'stroke-linecap="round"/>' % (path_of(crack, False), LINE))
            body.append('<path d="%s" fill="none" stroke="#FFFFFF" stroke-opacity="0.55" stroke-width="1" '
                        'stroke-linecap="round"/>' % path_of([(p[0] + 1.5, p[1] + 1.2) for p in crack], False))
        body.append('</g>')
    return svg(fw * frames, fh, body)


def bomb_whole(cx, cy, rng, clip_id):
    poly = octagon(cx, cy, NUT_RADIUS)
    out = shell(poly, BOMB, rng, clip_id)
    # The countdown's window: the text is 50 x 26 px, centred, turned 45 degrees with the body.
    window = [rot(v, PI / 4) for v in [(-27, -15), (27, -15), (27, 15), (-27, 15)]]
    window = [(cx + p[0], cy + p[1]) for p in window]
    out.append('<path d="%s" fill="#22262B" stroke="%s" stroke-width="2" stroke-linejoin="round"/>'
               % (wobbly(window, rng, True, 8, 0.4), "#8E97A3"))
    # The fuse from the top corner, with its spark.
    top = (cx, cy - NUT_RADIUS + 3)
    out.append('<path d="M%s,%s q%s,%s %s,%s" fill="none" stroke="#8A5A2B" stroke-width="4" stroke-linecap="round"/>'
               % (fmt(top[0]), fmt(top[1]), 4, -16, 22, -20))
    out.append('<circle cx="%s" cy="%s" r="6" fill="%s" stroke="%s" stroke-width="2"/>'
               % (fmt(top[0] + 22), fmt(top[1] - 20), FLAME, EMBER))
    out.append('<circle cx="%s" cy="%s" r="2.5" fill="%s"/>' % (fmt(top[0] + 22), fmt(top[1] - 20), SPARK))
    return out


def burst(cx, cy, radius, points, rng, fill, stroke, opacity):
    poly = []
    for k in range(points * 2):
        a = k * PI / points + rng.uniform(-0.12, 0.12)
        r = radius * (1.0 if k % 2 == 0 else 0.58) * rng.uniform(0.9, 1.05)
        poly.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return ('<path d="%s" fill="%s" stroke="%s" stroke-width="2.5" stroke-linejoin="round" opacity="%s"/>'
            % (wobbly(poly, rng, True, 10, 0.6), fill, stroke, fmt(opacity)))


def bomb_picture():
    fw, fh, frames = 163, 143, 14
    body = []
    for frame in range(frames):
        rng = random.Random("BombImg%d" % frame)
        cx, cy = frame * fw + fw / 2, fh / 2
        body.append('<g>')
        if frame == 0:
            body += bomb_whole(cx, cy, rng, "bomb")
        else:
            t = frame / (frames - 1)                       # 1/13 .. 1
            grow = min(1.0, t * 2.2)
            fade = 1.0 if t < 0.55 else max(0.0, 1 - (t - 0.55) / 0.45)
            if frame <= 3:                                 # the shell still shows through the first flash
                body.append('<path d="%s" fill="%s" opacity="%s"/>'
                            % (path_of(octagon(cx, cy, NUT_RADIUS * (1 - 0.2 * frame))), BOMB, fmt(1 - frame / 4)))
            if t > 0.35:                                   # smoke
                for k in range(5):
                    a = k * 2 * PI / 5 + 0.4
                    r = 20 + 38 * t
                    body.append('<circle cx="%s" cy="%s" r="%s" fill="#8A8F96" opacity="%s"/>'
                                % (fmt(cx + r * math.cos(a)), fmt(cy + r * 0.8 * math.sin(a)),
                                   fmt(14 + 12 * t), fmt(0.55 * (1 - t) + 0.05)))
            if fade > 0:
                body.append(burst(cx, cy, 30 + 40 * grow, 9, rng, EMBER, LINE, fade))
                body.append(burst(cx, cy, 22 + 30 * grow, 8, rng, FLAME, EMBER, fade))
                body.append(burst(cx, cy, 10 + 16 * grow, 6, rng, SPARK, FLAME, fade))
        body.append('</g>')
    return svg(fw * frames, fh, body)


# --- the broken pieces -----------------------------------------------------------------------

PIECES = {
    # side: picture, frame, offset, half-hexagon (body-relative, px)
    "left": ("RightImg", (99, 53), (0, -20), [(0, 45), (-SHELL_S, SHELL_C), (-SHELL_S, -SHELL_C), (0, -45)]),
    "right": ("LeftImg", (98, 69), (0, -10), [(0, -45), (SHELL_S, -SHELL_C), (SHELL_S, SHELL_C), (0, 45)]),
    "hat": ("HatImg", (99, 63), (5, -31.5), [(0, -45), (SHELL_S, -SHELL_C), (SHELL_S, SHELL_C), (0, 45)]),
}


def piece_picture(side):
    name, frame, offset, half = PIECES[side]
    fw, fh = frame
    rng = random.Random(name)
    # A piece turns its picture a quarter further than its body.
    poly = in_frame(half, offset, PI / 2, frame)
    fill = BOMB if side == "hat" else TOUCHY
    body = ['<defs><clipPath id="frame"><rect x="0" y="0" width="%s" height="%s"/></clipPath></defs>' % (fw, fh),
            '<g clip-path="url(#frame)">']
    body += shell(poly, fill, rng, "piece", shade=False)
    # The broken edge is the straight one, from the first vertex to the last.
    a, b = poly[-1], poly[0]
    jag = []
    for k in range(9):
        t = k / 8
        n = (0 if k in (0, 8) else (3 if k % 2 else -3))
        jag.append((a[0] + (b[0] - a[0]) * t + n, a[1] + (b[1] - a[1]) * t))
    body.append('<path d="%s" fill="none" stroke="#FFFFFF" stroke-opacity="0.6" stroke-width="2"/>' % path_of(jag, False))
    if side == "hat":
        # What is left of the fuse.
        tip = in_frame([(SHELL_S * 0.5, -SHELL_C - 8)], offset, PI / 2, frame)[0]
        body.append('<circle cx="%s" cy="%s" r="4" fill="#8A5A2B" stroke="%s" stroke-width="1.5"/>'
                    % (fmt(tip[0]), fmt(tip[1]), LINE))
    body.append('</g>')
    return svg(fw, fh, body)


# --- holes and fingers -----------------------------------------------------------------------

def hole_picture():
    fw, fh = 200, 200
    body = []
    for frame in range(2):
        rng = random.Random("HoleImg%d" % frame)
        cx, cy = frame * fw + 100, 100
        if frame == 1:
            # The finger's reach: 100 px around the centre (Finger::outerrad).
            body.append('<circle cx="%s" cy="%s" r="97" fill="#FFFFFF" fill-opacity="0.12" stroke="#FFFFFF" '
                        'stroke-opacity="0.6" stroke-width="3" stroke-dasharray="10 8"/>' % (cx, cy))
        else:
            # The press area: 40 px around the centre (Hole::innerRad).
            body.append('<circle cx="%s" cy="%s" r="38" fill="none" stroke="#FFFFFF" stroke-opacity="0.35" '
                        'stroke-width="2.5" stroke-dasharray="6 7"/>' % (cx, cy))
        rim = FLAME if frame == 1 else BARK_LIGHT
        body.append('<path d="%s" fill="%s" stroke="%s" stroke-width="3"/>'
                    % (wobbly(octagon(cx, cy, 22, PI / 8), rng, True, 6, 0.8), rim, LINE))
        body.append('<circle cx="%s" cy="%s" r="14" fill="%s"/>' % (cx, cy, "#3A2A1A" if frame == 1 else LINE))
        body.append('<ellipse cx="%s" cy="%s" rx="8" ry="4" fill="#FFFFFF" opacity="0.25"/>' % (cx - 3, cy - 6))
    return svg(fw * 2, fh, body)


def finger_picture():
    fw, fh = 80, 80
    rng = random.Random("CollisionImg")
    # The finger's body is turned by pi/8: flat sides face up, down, left and right.
    poly = in_frame(octagon(0, 0, FINGER_RADIUS), (0, 0), -PI / 8, (fw, fh))
    body = shell(poly, SKIN, rng, "finger")
    body.append('<path d="%s" fill="#FDE8DA" stroke="%s" stroke-width="2" stroke-linejoin="round"/>'
                % (wobbly([(30, 26), (50, 26), (52, 40), (40, 46), (28, 40)], rng, True, 6, 0.4), LINE))
    for k in range(3):
        body.append('<path d="M%s,%s q%s,%s %s,0" fill="none" stroke="%s" stroke-opacity="0.35" stroke-width="1.4"/>'
                    % (fmt(30 - 2 * k), fmt(52 + 4 * k), fmt(10 + 2 * k), 5, fmt(20 + 4 * k), LINE))
    return svg(fw, fh, body)


# --- scenery ---------------------------------------------------------------------------------

def bark(width, height, rng, grooves, rim_left, rim_right):
    """A bark texture: grooves at fixed x from top to bottom (so stacked pieces join up), knots."""
    out = ['<rect x="0" y="0" width="%s" height="%s" fill="%s"/>' % (width, height, BARK)]
    for x in grooves:
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="3" stroke-linecap="round" stroke-opacity="0.7"/>'
                   % (wobbly([(x, 0), (x, height)], rng, False, 20, 2.2), BARK_DARK))
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="1.5" stroke-opacity="0.5"/>'
                   % (wobbly([(x + 5, 0), (x + 5, height)], rng, False, 24, 1.6), BARK_LIGHT))
    for _ in range(int(height / 180)):
        x, y = rng.uniform(25, width - 25), rng.uniform(40, height - 40)
        out.append('<ellipse cx="%s" cy="%s" rx="9" ry="14" fill="%s" stroke="%s" stroke-width="2"/>'
                   % (fmt(x), fmt(y), BARK_DARK, LINE))
    for x, inward in ((rim_left, 1), (rim_right, -1)):
        if x is None:
            continue
        out.append('<rect x="%s" y="0" width="9" height="%s" fill="%s"/>'
                   % (fmt(x if inward > 0 else x - 9), height, BARK_DARK))
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="3"/>'
                   % (wobbly([(x + 1.5 * inward, 0), (x + 1.5 * inward, height)], rng, False, 16, 0.8), LINE))
    return out


EDGE_W, EDGE_H = 110, 700     # one piece of a side column: x -10..100 on the left, 1290..1400 on the right


def edge_picture(name, index):
    rng = random.Random(name)
    # Both long sides are an inner face: the left column's at x = 110, the right column's at x = 0.
    body = bark(EDGE_W, EDGE_H, rng, [26, 55, 84], 0, EDGE_W)
    if index == 0:
        for k in range(6):
            x = 8 + k * 19
            body.append('<path d="%s" fill="%s" stroke="%s" stroke-width="2"/>'
                        % (wobbly([(x, 0), (x + 16, 6), (x + 9, 26), (x - 3, 14)], rng, True, 6, 0.6),
                           LEAF if k % 2 else LEAF_LIGHT, LINE))
    if index == 3:
        for k in range(5):
            x = 10 + k * 22
            body.append('<path d="%s" fill="none" stroke="%s" stroke-width="4" stroke-linecap="round"/>'
                        % (wobbly([(x, EDGE_H - 60), (x + 8, EDGE_H - 25), (x + 2, EDGE_H)], rng, False, 8, 1.5),
                           BARK_DARK))
    return svg(EDGE_W, EDGE_H, body)


def top_border_picture():
    # x 270..1300, y -10..102; the ceiling's lower face is at y = 100, 110 px down the picture.
    w, h = 1030, 112
    rng = random.Random("TopBorder")
    face_y = 110
    body = ['<defs><clipPath id="beam"><path d="M14,0 L%s,0 L%s,%s L14,%s Q0,%s 0,%s L0,14 Q0,0 14,0 Z"/></clipPath></defs>'
            % (w, w, face_y, face_y, face_y, face_y - 14)]
    body.append('<g clip-path="url(#beam)">')
    body += ['<rect x="0" y="0" width="%s" height="%s" fill="%s"/>' % (w, face_y, BARK)]
    for y in (28, 58, 86):
        body.append('<path d="%s" fill="none" stroke="%s" stroke-width="3" stroke-opacity="0.7" stroke-linecap="round"/>'
                    % (wobbly([(0, y), (w, y)], rng, False, 24, 2.0), BARK_DARK))
    body.append('<rect x="0" y="%s" width="%s" height="9" fill="%s"/>' % (face_y - 9, w, BARK_DARK))
    body.append('</g>')
    body.append('<path d="%s" fill="none" stroke="%s" stroke-width="3"/>'
                % (wobbly([(0, face_y - 1.5), (w, face_y - 1.5)], rng, False, 16, 0.8), LINE))
    for k in range(9):
        x = 60 + k * 115 + rng.uniform(-20, 20)
        body.append('<path d="%s" fill="%s" stroke="%s" stroke-width="2"/>'
                    % (wobbly([(x, face_y - 10), (x + 18, face_y - 4), (x + 10, h - 0.5), (x - 2, face_y - 2)], rng,
                              True, 6, 0.5), LEAF if k % 2 else LEAF_LIGHT, LINE))
    return svg(w, h, body)


def bottom_border_picture():
    # x 95..1295, y 2700..2800: the floor's top face is the picture's top edge.
    w, h = 1200, 100
    rng = random.Random("BottomBorder")
    body = ['<rect x="0" y="0" width="%s" height="%s" fill="%s"/>' % (w, h, "#6B4A2B")]
    for _ in range(40):
        x, y = rng.uniform(10, w - 10), rng.uniform(30, h - 8)
        body.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s" opacity="0.8"/>'
                    % (fmt(x), fmt(y), fmt(rng.uniform(3, 7)), fmt(rng.uniform(2, 4)), "#8C6A46"))
    grass = [(0, 0), (w, 0)]
    x = w
    while x > 0:
        grass.append((x, 12 + rng.uniform(-3, 4)))
        x -= 14
    grass.append((0, 12))
    body.append('<path d="%s" fill="%s" stroke="%s" stroke-width="2"/>' % (wobbly(grass, rng, True, 14, 0.5), LEAF, LINE))
    body.append('<path d="%s" fill="none" stroke="%s" stroke-width="3"/>' % (wobbly([(0, 1.5), (w, 1.5)], rng, False, 16, 0.6), LINE))
    body.append('<path d="%s" fill="none" stroke="%s" stroke-width="2" stroke-opacity="0.8"/>'
                % (wobbly([(0, 5), (w, 5)], rng, False, 20, 0.8), LEAF_LIGHT))
    return svg(w, h, body)


def end_picture():
    # The goal: its picture's top-left corner is at (125, 2424); frame 175 x 272. The hit box
    # (150..200 x 2600..2650) and the block under it (120..180 x 2665..2735) in the frame:
    w, h = 175, 272
    left, top = 125, 2424
    rng = random.Random("EndGraphic")
    goal = (150 - left, 2600 - top, 50, 50)
    block = (120 - left, 2665 - top, 60, 70)
    body = ['<defs><clipPath id="frame"><rect x="0" y="0" width="%s" height="%s"/></clipPath></defs>' % (w, h),
            '<g clip-path="url(#frame)">']
    # The stump: the block under the goal.
    bx, by, bw, bh = block
    stump = [(bx, by), (bx + bw, by), (bx + bw, by + bh), (bx, by + bh)]
    body.append('<path d="%s" fill="%s" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
                % (wobbly(scaled(stump, (bx + bw / 2, by + bh / 2), 0.96), rng, True, 8, 0.5), BARK, LINE))
    body.append('<ellipse cx="%s" cy="%s" rx="%s" ry="5" fill="%s" stroke="%s" stroke-width="2"/>'
                % (fmt(bx + bw / 2), fmt(by + 5), fmt(bw / 2 - 3), BARK_LIGHT, LINE))
    # The pole and its pennant.
    pole_x = bx + bw - 14
    body.append('<path d="%s" fill="none" stroke="%s" stroke-width="5" stroke-linecap="round"/>'
                % (wobbly([(pole_x, by + 2), (pole_x, 12)], rng, False, 20, 0.8), LINE))
    flag = [(pole_x + 2, 14), (pole_x + 100, 40), (pole_x + 2, 72)]
    body.append('<path d="%s" fill="%s" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
                % (wobbly(flag, rng, True, 10, 1.0), EMBER, LINE))
    body.append('<circle cx="%s" cy="43" r="9" fill="%s" stroke="%s" stroke-width="2"/>' % (fmt(pole_x + 30), SPARK, LINE))
    body.append('<circle cx="%s" cy="10" r="6" fill="%s" stroke="%s" stroke-width="2"/>' % (fmt(pole_x), SPARK, LINE))
    # The target the nut must reach, on the hit box.
    gx, gy, gw, gh = goal
    body.append('<circle cx="%s" cy="%s" r="%s" fill="%s" fill-opacity="0.35" stroke="%s" stroke-width="3" '
                'stroke-dasharray="9 6"/>' % (fmt(gx + gw / 2), fmt(gy + gh / 2), fmt(gw / 2 + 4), SPARK, FLAME))
    body.append('<circle cx="%s" cy="%s" r="6" fill="%s"/>' % (fmt(gx + gw / 2), fmt(gy + gh / 2), FLAME))
    body.append('</g>')
    return svg(w, h, body)


def all_pictures():
    pictures = {
        "play/NutImg": nut_picture(),
        "play/TouchyImg": touchy_picture(),
        "play/BombImg": bomb_picture(),
        "play/HoleImg": hole_picture(),
        "play/CollisionImg": finger_picture(),
        "play/TopBorder": top_border_picture(),
        "play/BottomBorder": bottom_border_picture(),
        "play/EndGraphic": end_picture(),
    }
    for side in PIECES:
        pictures["play/" + PIECES[side][0]] = piece_picture(side)
    for index, name in enumerate(["EdgeTop", "EdgeSecond", "EdgeThird", "EdgeBottom"]):
        pictures["play/" + name] = edge_picture(name, index)
    return pictures


if __name__ == "__main__":
    sys.exit(main(sys.argv, all_pictures))
