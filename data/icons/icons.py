#!/usr/bin/env python3
"""Draws KARVO's desktop icon for the hicolor theme, next to itself:

    karvo.svg        the emblem as a vector picture (scalable)
    16/karvo.png     the emblem redrawn for 16 x 16, black and white
    48/karvo.png  64/karvo.png  128/karvo.png  256/karvo.png
                     the emblem, smoothed, on a transparent background

The 32 x 32 icon is the window icon, resources/bitmaps/301.png, as it is.

The emblem is the one that resources/bitmaps/draw.py draws for the main
window: the script runs draw.py's draw_emblem() on a canvas that records
each shape instead of setting pixels, then writes the shapes as SVG and
fills them again at each size, 8 x 8 samples a pixel, so the edges are
smooth. The emblem's green background becomes transparent. After writing,
the script reads every PNG back and checks its size.

Python 3 standard library only; run it after changing the emblem.
"""

import importlib.util
import math
import os
import sys

sys.dont_write_bytecode = True         # nothing left behind in resources/bitmaps

HERE = os.path.dirname(os.path.abspath(__file__))
BITMAPS = os.path.join(HERE, "..", "..", "resources", "bitmaps")


def load_draw():
    spec = importlib.util.spec_from_file_location("draw", os.path.join(BITMAPS, "draw.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


draw = load_draw()
INK, PAPER = draw.INK, draw.PAPER

# The square of the emblem's 175 x 200 grid that the icon shows, in
# pixel-edge units: the drawing spans x 16..159 and y 14..186, and the
# square leaves 6 units free above and below it.
VIEW_X, VIEW_Y, VIEW = -4.5, 8.5, 184.0

SIZES = (48, 64, 128, 256)
SAMPLES = 8                         # per pixel and axis


class Recorder:
    """Takes draw.Canvas's drawing calls and keeps them as shapes, in
    pixel-edge coordinates: an inclusive pixel rectangle x0..x1 covers the
    edges x0 to x1 + 1."""

    def __init__(self, w, h, fill=0):
        self.w, self.h = w, h
        self.shapes = []

    def rect(self, x0, y0, x1, y1, c):
        self.shapes.append(("rect", (x0, y0, x1 + 1, y1 + 1, 0), c))

    def round_rect(self, x0, y0, x1, y1, r, c):
        self.shapes.append(("rect", (x0, y0, x1 + 1, y1 + 1, r), c))

    def disc(self, cx, cy, r, c):
        self.shapes.append(("disc", (cx, cy, r), c))

    def poly(self, pts, c):
        self.shapes.append(("poly", tuple(pts), c))


def emblem_shapes():
    """draw_emblem() builds its own Canvas; it is given the Recorder."""
    canvas = draw.Canvas
    draw.Canvas = Recorder
    try:
        return draw.draw_emblem().shapes
    finally:
        draw.Canvas = canvas


# --------------------------------------------------------------------------
# Spans: where a shape covers the horizontal line at height y
# --------------------------------------------------------------------------

def spans(shape, y):
    kind, a, _ = shape
    if kind == "rect":
        x0, y0, x1, y1, r = a
        if not y0 <= y < y1:
            return []
        # Inside the band of the corners the edge follows a quarter circle.
        cy = min(max(y, y0 + r), y1 - r)
        dy = y - cy
        if dy * dy > r * r:
            return []
        inset = r - (r * r - dy * dy) ** 0.5
        return [(x0 + inset, x1 - inset)]
    if kind == "disc":
        cx, cy, r = a
        dy = y - cy
        if dy * dy > r * r:
            return []
        half = (r * r - dy * dy) ** 0.5
        return [(cx - half, cx + half)]
    xs = []                          # a polygon, even-odd as draw.py fills it
    n = len(a)
    for i in range(n):
        (ax, ay), (bx, by) = a[i], a[(i + 1) % n]
        if (ay <= y < by) or (by <= y < ay):
            xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
    xs.sort()
    return list(zip(xs[0::2], xs[1::2]))


def render(shapes, size):
    """Rows of RGBA tuples, size x size."""
    grid = size * SAMPLES
    unit = VIEW / grid               # emblem units per sample
    ink = [[0] * size for _ in range(size)]
    paper = [[0] * size for _ in range(size)]
    for sy in range(grid):
        y = VIEW_Y + (sy + 0.5) * unit
        row = [0] * grid
        for shape in shapes:
            for a, b in spans(shape, y):
                # Samples whose centre lies in a..b.
                first = max(math.ceil((a - VIEW_X) / unit - 0.5), 0)
                last = min(math.ceil((b - VIEW_X) / unit - 0.5) - 1, grid - 1)
                if last >= first:
                    row[first:last + 1] = [shape[2]] * (last + 1 - first)
        py = sy // SAMPLES
        for sx, c in enumerate(row):
            if c == INK:
                ink[py][sx // SAMPLES] += 1
            elif c == PAPER:
                paper[py][sx // SAMPLES] += 1
    full = SAMPLES * SAMPLES
    rows = []
    for y in range(size):
        out = []
        for x in range(size):
            k, w = ink[y][x], paper[y][x]
            if k + w == 0:
                out.append((0, 0, 0, 0))
            else:
                v = round(255 * w / (k + w))
                out.append((v, v, v, round(255 * (k + w) / full)))
        rows.append(out)
    return rows


def draw_small():
    """The emblem on a 16 x 16 grid: the page with the K standing out of
    the printer, the paper slot, the display and the tray."""
    art = [
        "................",
        "....KKKKKK......",
        "....KWWWWKK.....",
        "....KWKWKWKK....",
        "....KWKKWWWK....",
        "....KWKWKWWK....",
        "....KWWWWWWK....",
        ".KKKKKKKKKKKKKK.",
        "KKKKKKKKKKKKKKKK",
        "KKWWWWWWWWWWWWKK",
        "KKKKKKKKKKKKKKKK",
        "KKWWWKKKKKKWKWKK",
        "KKKKKKKKKKKKKKKK",
        ".KKKKKKKKKKKKKK.",
        "..KWWWWWWWWWWK..",
        "...KKKKKKKKKK...",
    ]
    rgba = {".": (0, 0, 0, 0), "K": (0, 0, 0, 255), "W": (255, 255, 255, 255)}
    return [[rgba[ch] for ch in row] for row in art]


def svg(shapes):
    colour = {INK: "#000000", PAPER: "#ffffff"}
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
             'viewBox="%g %g %g %g">' % (VIEW_X, VIEW_Y, VIEW, VIEW),
             '  <title>KARVO</title>']
    for kind, a, c in shapes:
        fill = colour[c]
        if kind == "rect":
            x0, y0, x1, y1, r = a
            corner = ' rx="%g"' % r if r else ""
            lines.append('  <rect x="%g" y="%g" width="%g" height="%g"%s fill="%s"/>'
                         % (x0, y0, x1 - x0, y1 - y0, corner, fill))
        elif kind == "disc":
            lines.append('  <circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (a + (fill,)))
        else:
            points = " ".join("%g,%g" % p for p in a)
            lines.append('  <polygon points="%s" fill-rule="evenodd" fill="%s"/>' % (points, fill))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    shapes = emblem_shapes()
    with open(os.path.join(HERE, "karvo.svg"), "w") as f:
        f.write(svg(shapes))
    pictures = {16: draw_small()}
    for size in SIZES:
        pictures[size] = render(shapes, size)
    for size, rows in sorted(pictures.items()):
        folder = os.path.join(HERE, str(size))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "karvo.png")
        draw.write_png_rgba(path, size, size, rows)
        w, h, back = draw.read_png(path)
        assert (w, h) == (size, size) and back == [list(r) for r in rows], path
        print("%3d/karvo.png  %dx%d  RGBA  %d pixels not transparent"
              % (size, w, h, sum(1 for r in back for p in r if p[3])))
    print("karvo.svg  %d shapes" % len(shapes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
