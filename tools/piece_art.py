#!/usr/bin/python3
"""Draws the pictures of the level pieces (ledges, wedges, spinners, bars, seesaws and their bases,
and level 1's instructions) as SVG, each from the geometry of the bodies it shows.

Every piece is laid out here as the game lays it out: the same blocks, bodies, picture offsets and
display angles. A picture's outline is the body's outline carried into the picture's frame through
the inverse of the sprite's drawing (top-left corner at the block's corner minus the offset, turned
about the picture's own centre), so each picture lies exactly on its body; where a body reaches past
its picture's fixed frame the picture shows the part inside the frame. Pieces that turn (spinners,
bars, seesaws) are drawn at body angle 0 in the body's own frame. Pictures that are used by several
pieces must come out the same for each of them, or the script fails.

    piece_art.py --list          names of the pictures, one a line ("level1/Ledge1", ...)
    piece_art.py OUTDIR          writes OUTDIR/<name>.svg, touching only files whose text changes

The layouts below mirror src/play/levels/LevelOne.cpp, LevelTwo.cpp and LevelThree.cpp; the test
PieceArt.PicturesLieOnTheirBodies checks the rendered pictures against the bodies the game builds.
"""
import math
import random
import sys

import svgart
from svgart import fmt, main, rot, svg, wobbly

PI = math.pi

# The play's green palette: the level's background is #9BD19B.
STYLES = {
    "ledge": {"fill": "#4F8F4A", "hatch": "#3A7036", "light": "#A9DB8F", "line": "#1F3D22"},
    "wedge": {"fill": "#6FAA63", "hatch": "#4E8A4A", "light": "#C4EAB0", "line": "#1F3D22"},
    "turner": {"fill": "#D5E27A", "hatch": "#AFC055", "light": "#F4F8C8", "line": "#2A3B18"},
    "base": {"fill": "#5C9A57", "hatch": "#437B40", "light": "#B5E2A0", "line": "#1F3D22"},
}


def add(a, b):
    return (a[0] + b[0], a[1] + b[1])


class Piece:
    """One sprite with a picture: where the picture is drawn and the bodies' outlines in the world."""

    def __init__(self, name, frame, corner, offset, display_degrees, polygons, style, extras=()):
        self.name = name
        self.fw, self.fh = frame
        self.topleft = (corner[0] - offset[0], corner[1] - offset[1])
        self.angle = math.radians(display_degrees)
        self.polygons = polygons
        self.style = style
        self.extras = extras

    def to_frame(self, q):
        cx, cy = self.topleft[0] + self.fw / 2, self.topleft[1] + self.fh / 2
        x, y = rot((q[0] - cx, q[1] - cy), -self.angle)
        return (x + self.fw / 2, y + self.fh / 2)

    def frame_polygons(self):
        return [[self.to_frame(q) for q in poly] for poly in self.polygons]


def body_polygon(centre, angle, local):
    return [add(centre, rot(v, angle)) for v in local]


def box(hw, hh, angle=0.0):
    return [rot(v, angle) for v in [(-hw, -hh), (hw, -hh), (hw, hh), (-hw, hh)]]


class Level:
    """The pieces of one level, made with the level's settings as the game makes them."""

    def __init__(self, number, trap=(160, 65, 50), triag=(200, 80)):
        self.number = number
        self.trapWidth, self.trapHeight, self.trapTop = trap
        self.triagWidth, self.triagHeight = triag
        self.pieces = []
        self.bodies = []   # every body as (style, polygons, pin or None), pictured or not

    def body(self, style, polygons, pin=None):
        self.bodies.append((style, polygons, pin))

    def pic(self, name):
        return "level%d/%s" % (self.number, name)

    # --- ledges -------------------------------------------------------------------------------
    def floor(self, x, y, width, height, angle, img, imgw, imgh):
        bw, bh = width, height
        offset = (0, 0)
        if img:
            bw, bh = imgw, imgh
            if self.number == 3:
                if angle == 0:
                    offset = (0, imgh / 2 - 10)
                elif angle == PI / 2:
                    offset = (-width / 2 + 30, imgh / 2 - 15)
                elif angle == PI / 4:
                    offset = (-40, imgh / 2 - 30)
                elif angle == -PI / 8:
                    offset = (40, imgh / 2 - 30)
                bw = width
            else:
                offset = (0, imgh / 2 - 15)
            bh = height
        centre = (x + bw / 2, y + bh / 2)
        poly = body_polygon(centre, 0, box(bw / 2, bh, angle))
        self.body("ledge", [poly])
        if img:
            self.pieces.append(Piece(self.pic(img), (imgw, imgh), (x, y), offset, 0, [poly], "ledge"))

    # --- wedges -------------------------------------------------------------------------------
    def trapezium(self, x, y, width, height, top, angle=0.0, side=""):
        centre = (x + width / 2, y + height / 2)
        b = width / 2 + 20 if side else width / 2
        t = top / 2
        local = {
            "": [(-b, 0), (-t, -height), (t, -height), (b, 0)],
            "left": [(0, 0), (0, -height), (t, -height), (b, 0)],
            "right": [(-b, 0), (-t, -height), (0, -height), (0, 0)],
        }[side]
        poly = body_polygon(centre, angle, local)
        self.body("wedge", [poly])
        if side == "":
            offset = (13, 36.5) if angle != 0 else (0, 34.5)
            name, frame = "Trapezium/SmallTrap", (157, 69)
        elif side == "left":
            offset, name, frame = (-73, 34), "Trapezium/EndLTrap", (100, 68)
        else:
            return
        degrees = math.degrees(angle) if angle != 0 else 0
        self.pieces.append(Piece(self.pic(name), frame, (x, y), offset, degrees, [poly], "wedge"))

    def triangle(self, x, y, width, height, img="", pw=0, ph=0, angle=0.0, side="", spacing=0):
        centre = (x, y + height / 2) if side == "left" else (x + width / 2, y + height / 2)
        a = width / 2
        local = {
            "": [(-a, 0), (0, -height), (a, 0)],
            "left": [(0, 0), (0, -height), (a, 0)],
            "right": [(-a, 0), (0, -height), (0, 0)],
        }[side]
        poly = body_polygon(centre, angle, local)
        self.body("wedge", [poly])
        if not img:
            return
        h = height
        half = int(h / 2)
        if pw == 196:
            offset = (-5, half) if angle == 0 else (-17, half)
        elif pw == 207:
            offset = (-8, int(h / 2 + 5))
        elif pw == 224:
            offset = (-3, int(h / 2 - 5)) if angle == 0 else (19, int(h / 2 - 5))
        elif pw == 146 and side == "right":
            offset = (15, int(h / 2 - 10))
        elif pw == 620 and side == "right":
            offset = (-80, int(h / 2 + 3))
        elif pw == 631 and side == "left":
            offset = (-25, int(h / 2 - 8))
        elif pw == 406 and side == "left":
            offset = (0, int(h / 2 + 8))
        else:
            offset = (0, half)
        degrees = math.degrees(angle) if angle != 0 else 0
        self.pieces.append(Piece(self.pic(img), (pw, ph), (x, y), offset, degrees, [poly], "wedge"))

    def make_straight_statics(self, x, y, count, kind, spacing=0, img="", pw=0, ph=0):
        for i in range(count):
            if kind == "trapezium":
                self.trapezium(x + self.trapWidth * i, y, self.trapWidth, self.trapHeight, self.trapTop)
            else:
                self.triangle(x + (self.triagWidth + spacing) * i, y, self.triagWidth, self.triagHeight, img, pw, ph,
                              0, "", spacing)

    def make_angled_statics(self, x, y, count, angle, kind, img="", pw=0, ph=0):
        w = self.trapWidth if kind == "trapezium" else self.triagWidth
        dx, dy = w / 2 * math.cos(angle), w / 2 * math.sin(angle)
        for i in range(count):
            px, py = x + 2 * dx * i, y + 2 * dy * i
            if kind == "trapezium":
                self.trapezium(px, py, self.trapWidth, self.trapHeight, self.trapTop, angle)
            else:
                self.triangle(px, py, self.triagWidth, self.triagHeight, img, pw, ph, angle)

    def make_end_static(self, x, y, kind, side, img="", pw=0, ph=0):
        if kind == "trapezium":
            self.trapezium(x - self.trapWidth - 20, y, self.trapWidth, self.trapHeight, self.trapTop + 30, 0, side)
        else:
            self.triangle(x, y, self.triagWidth, self.triagHeight, img, pw, ph, 0, side)

    # --- moving obstacles, drawn at body angle 0 ------------------------------------------------
    def spinner(self, x, y):
        size = 406
        a, b = size / 2, size / 12
        arms = [body_polygon((x, y), 0, box(a, b)), body_polygon((x, y), 0, box(b, a))]
        self.body("turner", arms, (x, y))
        cross = [(a, b), (b, b), (b, a), (-b, a), (-b, b), (-a, b), (-a, -b), (-b, -b), (-b, -a), (b, -a), (b, -b),
                 (a, -b)]
        piece = Piece(self.pic("Spinner/SpinGraphic"), (406, 407), (x, y), (203, 203.5), 0, arms, "turner",
                      extras=("hub", (x, y), [add((x, y), v) for v in cross]))
        self.pieces.append(piece)

    def single_spin(self, x, y, little=False):
        if little:
            name, frame, offset, w, h = "SingleSpin/SmallGraphic", (275, 48), (137.5, 21.5), 275, 33
        else:
            name, frame, offset, w, h = "SingleSpin/SpinGraphic", (406, 66), (203, 33), 406, 66
        poly = body_polygon((x, y), 0, box(w / 2, h / 2))
        self.body("turner", [poly], (x, y))
        self.pieces.append(Piece(self.pic(name), frame, (x, y), offset, 0, [poly], "turner", extras=("pin", (x, y))))

    def seesaw(self, x, y, length, base_height=50):
        if length < 500:
            name, frame, offset = "Seesaw/SmallBar", (225, 25), (112.5, 20.5)
        else:
            name, frame, offset = "Seesaw/BarGraphic", (607, 24), (303.5, 17)
        poly = body_polygon((x, y), 0, box(length / 2, 10))
        self.body("turner", [poly], (x, y))
        self.base(x, y, base_height)
        self.pieces.append(Piece(self.pic(name), frame, (x, y), offset, 0, [poly], "turner", extras=("pin", (x, y))))

    def base(self, x, y, height):
        if height == 50:
            name, frame = "Base/BaseImg", (109, 47)
        else:
            name, frame = "Base/UprightTriangle", (72, 84)
        poly = [(x, y), (x + 50, y + height), (x - 50, y + height)]
        self.body("base", [poly])
        self.pieces.append(Piece(self.pic(name), frame, (x, y), (frame[0] / 2, 0), 0, [poly], "base"))


def level_one():
    lv = Level(1)
    lv.floor(100, 300, 920, 30, 0, "Ledge1", 917, 66)
    lv.floor(500, 610, 800, 30, 0, "Ledge2", 795, 66)
    lv.floor(535, 1708, 770, 30, PI / 8, "Ledge3", 770, 381)
    lv.floor(88, 1868, 370, 30, -PI / 6, "Ledge4", 371, 266)
    lv.floor(100, 2250, 920, 30, 0, "Ledge5", 917, 66)
    lv.spinner(400, 960)
    lv.spinner(790, 1190)
    lv.seesaw(700, 2187, 600)
    lv.make_straight_statics(610, 560, 5, "trapezium")
    lv.make_end_static(610, 560, "trapezium", "left")
    lv.make_angled_statics(530, 1530, 4, PI / 8, "triangle", "SmallTriangle", 196, 83)
    lv.triagWidth, lv.triagHeight = 240, 100
    lv.make_angled_statics(30, 1880, 2, -PI / 6, "triangle", "MedTriangle", 224, 94)
    lv.triagWidth = 220
    lv.make_straight_statics(300, 2660, 4, "triangle", 0, "BigTriangle", 207, 100)
    return lv


def level_two():
    lv = Level(2)
    lv.floor(100, 447, 920, 30, 0, "Ledge1", 923, 63)
    lv.floor(640, 745, 850, 30, 0, "Ledge2", 661, 63)
    lv.floor(650, 1415, 200, 30, 0, "Ledge3", 481, 64)
    lv.floor(800, 1665, 500, 30, 0, "Ledge4", 502, 63)
    lv.floor(100, 2067, 640, 30, -PI / 6, "Ledge7", 634, 434)
    lv.floor(1050, 2300, 300, 30, 0, "Ledge5", 253, 61)
    lv.floor(390, 2370, 200, 30, 0, "Ledge6", 202, 61)
    lv.spinner(520, 1060)
    lv.spinner(330, 1500)
    lv.seesaw(950, 683, 600)
    lv.single_spin(820, 2320)
    lv.make_angled_statics(30, 2195, 5, -PI / 6, "trapezium")
    lv.triagWidth, lv.triagHeight = 240, 100
    lv.make_straight_statics(650, 1350, 2, "triangle", 0, "MedTriangle", 224, 94)
    lv.make_straight_statics(800, 1600, 1, "triangle", 0, "MedTriangle", 224, 94)
    lv.triagWidth, lv.triagHeight = 1400, 190
    lv.make_end_static(320, 360, "triangle", "right", "Slope1", 620, 171)
    lv.triagHeight, lv.triagWidth = 140, 1370
    lv.make_end_static(320, 2635, "triangle", "left", "Slope2", 631, 131)
    return lv


def level_three():
    lv = Level(3, triag=(70, 80))
    lv.floor(100, 295, 600, 30, 0, "Ledge1", 602, 64)
    lv.floor(1000, 390, 150, 30, PI / 2, "Ledge2", 62, 152)
    lv.floor(1080, 695, 300, 30, 0, "Ledge3", 220, 61)
    lv.floor(600, 1045, 150, 30, 0, "Ledge7", 168, 61)
    lv.floor(400, 1215, 150, 30, 0, "Ledge7", 168, 61)
    lv.floor(600, 1385, 150, 30, 0, "Ledge7", 168, 61)
    lv.floor(700, 1130, 250, 30, PI / 4, "Slope2", 194, 189)
    lv.floor(900, 1130, 295, 30, -PI / 8, "Slope3", 338, 185)
    lv.floor(680, 1660, 200, 30, PI / 2, "Ledge10", 62, 203)
    lv.floor(750, 1597, 550, 30, 0, "Ledge9", 547, 63)
    lv.floor(135, 1030, 550, 30, PI / 2, "Ledge5", 62, 553)
    lv.floor(405, 1060, 700, 30, PI / 2, "Ledge4", 62, 707)
    lv.floor(350, 1762, 460, 30, 0, "Ledge11", 465, 63)
    lv.floor(100, 2070, 750, 30, 0, "Ledge12", 753, 63)
    lv.single_spin(240, 820, True)
    lv.single_spin(580, 780, True)
    lv.single_spin(930, 740, True)
    lv.spinner(1080, 2200)
    lv.spinner(650, 2350)
    lv.seesaw(300, 1968, 220, 80)
    lv.seesaw(550, 1968, 220, 80)
    lv.seesaw(800, 1968, 220, 80)
    lv.make_straight_statics(200, 231, 4, "triangle", 70, "UprightTriangle", 72, 84)
    lv.triagWidth, lv.triagHeight = 800, 50
    lv.make_end_static(700, 310, "triangle", "left", "Slope1", 406, 59)
    lv.triagWidth, lv.triagHeight = 300, 100
    lv.make_end_static(90, 1050, "triangle", "left", "LeftTriangle", 146, 91)
    lv.make_end_static(250, 1180, "triangle", "right", "RightTriangle", 146, 91)
    lv.make_end_static(90, 1310, "triangle", "left", "LeftTriangle", 146, 91)
    lv.make_straight_statics(750, 1545, 4, "trapezium")
    lv.triagWidth, lv.triagHeight = 200, 80
    lv.make_straight_statics(350, 1700, 2, "triangle", 0, "SmallTriangle", 196, 83)
    lv.triagWidth, lv.triagHeight = 220, 100
    lv.make_straight_statics(450, 2660, 4, "triangle", 0, "BigTriangle", 207, 100)
    return lv


# --- drawing ----------------------------------------------------------------------------------

def path_of(polys):
    return " ".join(svgart.path_of(poly) for poly in polys)


def signed_area(poly):
    return sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
               for i in range(len(poly))) / 2


def top_edges(poly, inset):
    """Edges that face upwards, moved `inset` px into the shape: where the light falls."""
    area = signed_area(poly)
    lines = []
    for i in range(len(poly)):
        a, b = poly[i], poly[(i + 1) % len(poly)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        if length < 24:
            continue
        # Inward normal: to the left of the edge for a clockwise (positive area in y-down) polygon.
        nx, ny = (-dy / length, dx / length) if area > 0 else (dy / length, -dx / length)
        if ny < 0.35:   # the inward normal points down: the edge is a top edge
            continue
        ux, uy = dx / length, dy / length
        trim = 7
        p = (a[0] + ux * trim + nx * inset, a[1] + uy * trim + ny * inset)
        q = (b[0] - ux * trim + nx * inset, b[1] - uy * trim + ny * inset)
        lines.append((p, q))
    return lines


def hatching(width, height, rng, spacing=13.0):
    lines = []
    slope = math.tan(math.radians(62))
    start = -height / slope - spacing
    x = start + rng.uniform(0, spacing)
    while x < width + spacing:
        top = (x + height / slope, 0)
        bottom = (x, height)
        lines.append([bottom, top])
        x += spacing * rng.uniform(0.8, 1.2)
    return lines


def piece_svg(piece):
    style = STYLES[piece.style]
    rng = random.Random(piece.name)
    w, h = piece.fw, piece.fh
    polys = piece.frame_polygons()
    shape = path_of(polys)
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">'
           % (fmt(w), fmt(h), fmt(w), fmt(h))]
    out.append('<defs><clipPath id="body"><path d="%s"/></clipPath></defs>' % shape)
    out.append('<g clip-path="url(#body)">')
    out.append('<path d="%s" fill="%s"/>' % (shape, style["fill"]))
    for line in hatching(w, h, rng):
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="1.6" stroke-linecap="round" '
                   'stroke-opacity="0.55"/>' % (wobbly(line, rng, False, 10, 0.8), style["hatch"]))
    outlines = polys
    if piece.extras and piece.extras[0] == "hub":
        outlines = [[piece.to_frame(q) for q in piece.extras[2]]]
    for poly in outlines:
        for p, q in top_edges(poly, 6):
            out.append('<path d="%s" fill="none" stroke="%s" stroke-width="3" stroke-linecap="round" '
                       'stroke-opacity="0.9"/>' % (wobbly([p, q], rng, False, 12, 0.6), style["light"]))
    if piece.extras:
        kind = piece.extras[0]
        centre = piece.to_frame(piece.extras[1])
        if kind == "hub":
            out.append('<circle cx="%s" cy="%s" r="26" fill="%s" stroke="%s" stroke-width="3"/>'
                       % (fmt(centre[0]), fmt(centre[1]), style["light"], style["line"]))
            for k in range(4):
                a = k * PI / 2
                c = (centre[0] + 150 * math.cos(a), centre[1] + 150 * math.sin(a))
                out.append('<circle cx="%s" cy="%s" r="7" fill="%s" stroke="%s" stroke-width="2"/>'
                           % (fmt(c[0]), fmt(c[1]), style["hatch"], style["line"]))
        pin_r = 9 if kind == "hub" else min(7.0, h / 4)
        out.append('<circle cx="%s" cy="%s" r="%s" fill="%s" stroke="%s" stroke-width="2"/>'
                   % (fmt(centre[0]), fmt(centre[1]), fmt(pin_r), style["hatch"], style["line"]))
    for poly in outlines:
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="5" stroke-linejoin="round"/>'
                   % (wobbly(poly, rng, True, 14), style["line"]))
    # Where the frame cuts a body short, the cut gets an outline too.
    out.append('<rect x="0" y="0" width="%s" height="%s" fill="none" stroke="%s" stroke-width="5"/>'
               % (fmt(w), fmt(h), style["line"]))
    out.append('</g></svg>')
    return "\n".join(out) + "\n"


# --- level 1's instructions ---------------------------------------------------------------------

NOTE = {"paper": "#F3F8E6", "line": "#1F3D22", "ink": "#1F3D22", "hole": "#2E5A30", "ring": "#7FB374",
        "finger": "#F6D7B0"}


def note_box(w, h, rng):
    corners = [(3, 3), (w - 3, 3), (w - 3, h - 3), (3, h - 3)]
    return ('<path d="%s" fill="%s" stroke="%s" stroke-width="2.5" stroke-linejoin="round"/>'
            % (wobbly(corners, rng, True, 16, 0.9), NOTE["paper"], NOTE["line"]))


def text(x, y, size, words, anchor="start"):
    return ('<text x="%s" y="%s" font-family="Comic Neue" font-weight="bold" font-size="%s" fill="%s" '
            'text-anchor="%s">%s</text>' % (fmt(x), fmt(y), fmt(size), NOTE["ink"], anchor, words))


def hole_icon(x, y, r, open_=False):
    parts = ['<circle cx="%s" cy="%s" r="%s" fill="%s" stroke="%s" stroke-width="2"/>'
             % (fmt(x), fmt(y), fmt(r), NOTE["ring"], NOTE["line"]),
             '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (fmt(x), fmt(y), fmt(r * 0.55), NOTE["hole"])]
    if open_:
        parts.append('<circle cx="%s" cy="%s" r="%s" fill="%s" stroke="%s" stroke-width="1.5"/>'
                     % (fmt(x), fmt(y), fmt(r * 0.45), NOTE["finger"], NOTE["line"]))
    return "\n".join(parts)


def pointing_hand(x, y, scale=1.0):
    """A hand pointing down with its fingertip at (x, y)."""
    s = scale
    outline = [(x - 4 * s, y - 2 * s), (x - 5 * s, y - 20 * s), (x - 14 * s, y - 22 * s), (x - 15 * s, y - 34 * s),
               (x + 12 * s, y - 34 * s), (x + 13 * s, y - 20 * s), (x + 5 * s, y - 20 * s), (x + 4 * s, y - 2 * s)]
    rng = random.Random("hand")
    return ('<path d="%s" fill="%s" stroke="%s" stroke-width="2" stroke-linejoin="round"/>'
            % (wobbly(outline, rng, True, 6, 0.4), NOTE["finger"], NOTE["line"]))


def arrow(points, rng):
    path = wobbly(points, rng, False, 10, 0.6)
    (ax, ay), (bx, by) = points[-2], points[-1]
    a = math.atan2(by - ay, bx - ax)
    head = [(bx - 9 * math.cos(a - 0.5), by - 9 * math.sin(a - 0.5)), (bx, by),
            (bx - 9 * math.cos(a + 0.5), by - 9 * math.sin(a + 0.5))]
    return ('<path d="%s" fill="none" stroke="%s" stroke-width="2.5" stroke-linecap="round"/>'
            '<path d="%s" fill="none" stroke="%s" stroke-width="2.5" stroke-linecap="round" '
            'stroke-linejoin="round"/>' % (path, NOTE["line"], wobbly(head, rng, False, 20, 0), NOTE["line"]))


def instruction_svgs():
    """Level 1's three notes, at (104, 8), (500, 225) and (1050, 420) in the level (the play moves
    a note cut by the edge of its first view inside it), beside the
    first holes the player meets (the row at y = 170 over the first ledge, then the row at
    y = 491 over the wedges). The holes are drawn over the notes, so the words keep clear of them:
    a hole at (hx, hy) lies at (hx - left, hy - top) in a note."""
    pictures = {}

    def note(name, w, h, parts):
        rng = random.Random(name)
        pictures["level1/" + name] = svg(w, h, [note_box(w, h, rng)]
                                         + [part(rng) if callable(part) else part for part in parts])

    # One: in the opening above the first hole and over the ceiling's bark beside it, clear of the
    # hole's ring (its top at y = 130); the hole (200, 170) lies at (96, 162), below the note. A
    # finger reaches only as far as the ring drawn round its hole, so the picture shows a hole, its
    # reach and a finger behind the nut.
    def reach_picture(rng):
        hx, hy, reach = 34, 72, 27
        ring = [(hx + reach * math.cos(2 * PI * k / 36), hy + reach * math.sin(2 * PI * k / 36)) for k in range(36)]
        nut = [(hx + reach + 13 + 11 * math.cos(PI / 8 + PI / 4 * k), hy + 11 * math.sin(PI / 8 + PI / 4 * k))
               for k in range(8)]
        return "\n".join([
            '<path d="%s" fill="none" stroke="%s" stroke-width="1.8" stroke-dasharray="4 3"/>'
            % (wobbly(ring, rng, True, 8, 0.3), NOTE["line"]),
            hole_icon(hx, hy, 9),
            '<circle cx="%s" cy="%s" r="6" fill="%s" stroke="%s" stroke-width="1.5"/>'
            % (fmt(hx + reach - 6), fmt(hy), NOTE["finger"], NOTE["line"]),
            '<path d="%s" fill="#E3A45A" stroke="%s" stroke-width="1.8" stroke-linejoin="round"/>'
            % (wobbly(nut, rng, True, 6, 0.3), NOTE["line"]),
            arrow([(hx + reach + 28, hy), (hx + reach + 40, hy - 1), (hx + reach + 50, hy)], rng),
        ])

    note("InstructionOne", 270, 118, [
        text(10, 22, 15, "Press a hole: a finger pops out"),
        reach_picture,
        text(122, 56, 13, "It reaches only as far"),
        text(122, 73, 13, "as the ring round its"),
        text(122, 90, 13, "hole, so:"),
        text(135, 110, 14, "push from behind and keep it moving", "middle"),
    ])
    # Two: the hole (900, 170) lies at (100, 55); the words stay to its right.
    note("InstructionTwo", 330, 50, [
        hole_icon(22, 25, 13, True),
        lambda rng: arrow([(40, 25), (54, 21), (68, 25)], rng),
        text(130, 21, 15, "Hold and drag: the finger"),
        text(130, 40, 15, "follows, pushing the nut"),
    ])
    # Three: the holes (1090, 491) and (1250, 491) lie at (40, 71) and (200, 71), their pictures
    # reaching up to y = 51 in the note: the note ends above them, so no hole covers its words.
    note("InstructionThree", 230, 48, [
        text(12, 20, 15, "Let go: the finger hides."),
        text(12, 39, 15, "Steer the nut to the goal!"),
    ])
    return pictures


def all_pictures():
    pictures = {}
    geometry = {}
    for level in (level_one(), level_two(), level_three()):
        for piece in level.pieces:
            shape = [[(round(x, 2), round(y, 2)) for x, y in poly] for poly in piece.frame_polygons()]
            if piece.name in geometry:
                if geometry[piece.name] != shape:
                    raise SystemExit("piece_art: %s is used by pieces of different shapes" % piece.name)
                continue
            geometry[piece.name] = shape
            pictures[piece.name] = piece_svg(piece)
    pictures.update(instruction_svgs())
    return pictures


if __name__ == "__main__":
    sys.exit(main(sys.argv, all_pictures))
