#!/usr/bin/env python3
"""Draws KARVO's pictures: the emblem, the window icon and the four menu images.

Run it from anywhere; it writes next to itself:

    777.bmp  175x200, 8 bpp  emblem on green
    356.bmp  175x200, 8 bpp  the same emblem on red (only the background differs)
    301.png   32x32,  RGBA   the emblem redrawn small, transparent background
    351.bmp   64x20,  4 bpp  diskette and "TO DISK"      (menu: FILE)
    352.bmp   26x20,  4 bpp  one sheet, one page         (menu: 1-Up)
    353.bmp   26x20,  4 bpp  one sheet, two columns      (menu: 2-Up)
    354.bmp   26x20,  4 bpp  one sheet, four quarters    (menu: 4-Up)

Everything is drawn here from rectangles, polygons and a tiny pixel font,
without anti-aliasing, so every picture uses only its palette colours.
After writing, the script reads every file back and checks it.

Python 3 standard library only.
"""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


# --------------------------------------------------------------------------
# Canvas: a grid of palette indices
# --------------------------------------------------------------------------

class Canvas:
    def __init__(self, w, h, fill=0):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Fills the inclusive rectangle x0..x1, y0..y1."""
        for y in range(max(y0, 0), min(y1, self.h - 1) + 1):
            row = self.px[y]
            for x in range(max(x0, 0), min(x1, self.w - 1) + 1):
                row[x] = c

    def round_rect(self, x0, y0, x1, y1, r, c):
        """Inclusive rectangle with quarter-circle corners of radius r."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                cx = min(max(x + 0.5, x0 + r), x1 + 1 - r)
                cy = min(max(y + 0.5, y0 + r), y1 + 1 - r)
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def disc(self, cx, cy, r, c):
        """Circle around the point (cx, cy) in pixel-edge coordinates."""
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def poly(self, pts, c):
        """Fills a polygon (pixel-edge coordinates), sampled at pixel centres."""
        ys = [p[1] for p in pts]
        n = len(pts)
        for y in range(max(int(min(ys)), 0), min(int(max(ys)) + 1, self.h)):
            sy = y + 0.5
            xs = []
            for i in range(n):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
                if (ay <= sy < by) or (by <= sy < ay):
                    xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(self.w):
                    if a <= x + 0.5 < b:
                        self.px[y][x] = c

    def bitmap(self, x0, y0, rows, colours):
        """Stamps a character map; each character maps to a palette index,
        characters missing from `colours` leave the pixel alone."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch in colours:
                    self.set(x0 + dx, y0 + dy, colours[ch])


# --------------------------------------------------------------------------
# File writers
# --------------------------------------------------------------------------

def write_bmp(path, canvas, bpp, palette):
    """Uncompressed indexed BMP: BITMAPINFOHEADER, full palette, bottom-up rows."""
    ncol = 1 << bpp
    assert len(palette) == ncol
    w, h = canvas.w, canvas.h
    stride = ((w * bpp + 31) // 32) * 4
    data = bytearray()
    for y in range(h - 1, -1, -1):               # bottom row first
        row = canvas.px[y]
        line = bytearray()
        if bpp == 8:
            line.extend(row)
        elif bpp == 4:
            for x in range(0, w, 2):
                hi = row[x]
                lo = row[x + 1] if x + 1 < w else 0
                line.append((hi << 4) | lo)
        else:
            raise ValueError(bpp)
        line.extend(b"\0" * (stride - len(line)))
        data.extend(line)
    offset = 14 + 40 + 4 * ncol
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, len(data),
                       2835, 2835, ncol, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + pal + data)


def write_png_rgba(path, w, h, rgba_rows):
    """8-bit RGBA PNG, no filtering, one IDAT chunk."""
    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body +
                struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))
    raw = bytearray()
    for row in rgba_rows:
        raw.append(0)
        for px in row:
            raw.extend(px)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


# --------------------------------------------------------------------------
# Readers, used only to check what was written
# --------------------------------------------------------------------------

def read_bmp(path):
    """Returns (width, height, bpp, palette, rows of RGB tuples top-down)."""
    with open(path, "rb") as f:
        b = f.read()
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", b, 0)
    assert magic == b"BM" and size == len(b), path
    (hsize, w, h, planes, bpp, comp, isize, _, _, used,
     _) = struct.unpack_from("<IiiHHIIiiII", b, 14)
    assert hsize == 40 and planes == 1 and comp == 0 and h > 0, path
    ncol = used or (1 << bpp)
    pal = [(b[54 + 4 * i + 2], b[54 + 4 * i + 1], b[54 + 4 * i])
           for i in range(ncol)]
    stride = ((w * bpp + 31) // 32) * 4
    assert offset == 54 + 4 * ncol and isize == stride * h, path
    assert len(b) == offset + stride * h, path
    rows = []
    for y in range(h):
        line = b[offset + (h - 1 - y) * stride:][:stride]
        if bpp == 8:
            idx = list(line[:w])
        else:
            idx = []
            for x in range(w):
                v = line[x // 2]
                idx.append(v >> 4 if x % 2 == 0 else v & 15)
        rows.append([pal[i] for i in idx])
    return w, h, bpp, pal, rows


def read_png(path):
    """Returns (width, height, rows of RGBA tuples) for 8-bit RGBA PNGs."""
    with open(path, "rb") as f:
        b = f.read()
    assert b[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, ihdr = 8, b"", None
    while pos < len(b):
        n, tag = struct.unpack_from(">I4s", b, pos)
        body = b[pos + 8:pos + 8 + n]
        crc, = struct.unpack_from(">I", b, pos + 8 + n)
        assert crc == zlib.crc32(tag + body) & 0xFFFFFFFF, (path, tag)
        if tag == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, ctype, _, _, interlace = ihdr
    assert depth == 8 and ctype == 6 and interlace == 0, path
    raw = zlib.decompress(idat)
    rows, stride = [], 4 * w + 1
    for y in range(h):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "only filter type 0 is written"
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(w)])
    return w, h, rows


# --------------------------------------------------------------------------
# The emblem: a printer with a page standing out of it, the page carrying
# a big K and lines of text.
# --------------------------------------------------------------------------

BG, INK, PAPER = 0, 1, 2          # palette indices of the emblem pictures

GREEN = (43, 255, 170)
RED = (255, 36, 0)


def emblem_palette(background):
    pal = [background, (0, 0, 0), (255, 255, 255)]
    # The rest of the 256 entries: a plain grey ramp, unused by the pixels.
    pal += [(v, v, v) for v in (round(i * 255 / 252) for i in range(253))]
    return pal


def draw_emblem():
    """175 x 200; everything is INK or PAPER on BG."""
    c = Canvas(175, 200, BG)

    # The page: black frame 5 px, white inside, dog-ear at the top right.
    L, T, R, B, F = 47, 14, 128, 104, 22        # left, top, right, bottom, fold
    c.poly([(L, T), (R - F, T), (R, T + F), (R, B), (L, B)], INK)
    c.poly([(L + 5, T + 5), (R - F - 2, T + 5), (R - 5, T + F + 2),
            (R - 5, B), (L + 5, B)], PAPER)
    c.poly([(R - F, T), (R - F, T + F), (R, T + F)], INK)      # turned corner

    # The K, set at the top left of the page.
    kx, ky, kh, s = 61, 29, 42, 9                 # x, y, height, stroke
    c.rect(kx, ky, kx + s - 1, ky + kh - 1, INK)                # stem
    mid = ky + kh / 2
    c.poly([(kx + s, mid - 6), (kx + 24, ky), (kx + 24 + 12, ky),
            (kx + s + 6, mid + 3), (kx + s, mid + 3)], INK)     # upper arm
    c.poly([(kx + s + 2, mid - 3), (kx + s + 9, mid - 7),
            (kx + 24 + 12, ky + kh), (kx + 24, ky + kh)], INK)  # lower leg

    # Lines of text beside and under the K.
    for y, x1 in ((48, 113), (58, 110), (68, 113)):
        c.rect(103, y, x1, y + 4, INK)
    for y, x1 in ((80, 113), (90, 100)):
        c.rect(61, y, x1, y + 4, INK)

    # The printer body, covering the foot of the page.
    c.round_rect(16, 100, 158, 160, 13, INK)
    c.rect(30, 109, 144, 112, PAPER)                            # paper slot
    c.round_rect(30, 130, 72, 147, 4, PAPER)                    # display
    c.round_rect(34, 134, 68, 143, 2, INK)
    c.rect(38, 137, 54, 140, PAPER)                             # its text
    c.disc(124, 139, 6, PAPER)                                  # two keys
    c.disc(143, 139, 6, PAPER)

    # The output tray below, a printed sheet lying in it.
    c.poly([(26, 161), (149, 161), (140, 186), (35, 186)], INK)
    c.rect(40, 166, 134, 169, PAPER)
    return c


def draw_icon():
    """The emblem redrawn on a 32 x 32 grid. Returns rows of RGBA tuples."""
    T = None                                           # transparent
    c = Canvas(32, 32, T)
    K, W = INK, PAPER
    # Page x 9..22, dog-ear of 4 px.
    c.rect(9, 1, 22, 15, K)
    c.rect(10, 2, 21, 15, W)
    for i in range(4):                                 # corner: cut, then flap
        for j in range(4):
            x, y = 19 + i, 1 + j
            c.set(x, y, T if i > j else K)
    c.bitmap(11, 3, ["##..##",
                     "##.##.",
                     "####..",
                     "###...",
                     "####..",
                     "##.##.",
                     "##..##"], {"#": K})             # the K
    c.rect(18, 6, 20, 6, K)
    c.rect(18, 8, 20, 8, K)
    c.rect(11, 11, 20, 11, K)
    c.rect(11, 13, 17, 13, K)
    # Printer body x 1..30, y 15..26, corners rounded by one pixel.
    c.rect(1, 15, 30, 26, K)
    for x, y in ((1, 15), (30, 15), (1, 26), (30, 26)):
        c.set(x, y, T)
    c.rect(4, 17, 27, 17, W)                           # paper slot
    c.rect(4, 21, 10, 23, W)                           # display
    c.rect(5, 22, 9, 22, K)
    c.rect(5, 22, 7, 22, W)
    c.rect(21, 21, 22, 22, W)                          # keys
    c.rect(25, 21, 26, 22, W)
    # Output tray with its sheet.
    c.rect(3, 27, 28, 28, K)
    c.rect(4, 29, 27, 30, K)
    c.rect(5, 28, 26, 28, W)
    rgba = {T: (0, 0, 0, 0), K: (0, 0, 0, 255), W: (255, 255, 255, 255)}
    return [[rgba[v] for v in row] for row in c.px]


# --------------------------------------------------------------------------
# The menu images: 16 colours on light grey
# --------------------------------------------------------------------------

VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
         (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
         (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
         (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, NAVY, SILVER, GREY, BLUE, WHITE = 0, 4, 7, 8, 12, 15

FONT = {   # 5 x 7 capitals (I is 3 wide)
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    " ": ["...."] * 7,
}


def text(c, x, y, s, colour):
    """Writes s at (x, y), one blank column between glyphs; returns the end x."""
    for i, ch in enumerate(s):
        g = FONT[ch]
        c.bitmap(x, y, g, {"#": colour})
        x += len(g[0]) + (1 if i + 1 < len(s) and ch != " " and s[i + 1] != " " else 0)
    return x


def text_width(s):
    return text(Canvas(1, 1), 0, 0, s, 0)


DISKETTE = [            # 16 x 16, 3.5 inch: label on top, metal shutter below
    "KKKKKKKKKKKKKK..",
    "KBWWWWWWWWWWWBK.",
    "KBWWWWWWWWWWWBBK",
    "KBWGGGGGGGGGWBBK",
    "KBWWWWWWWWWWWBBK",
    "KBWGGGGGGGWWWBBK",
    "KBWWWWWWWWWWWBBK",
    "KBBBBBBBBBBBBBBK",
    "KBBBBBBBBBBBBBBK",
    "KBBBSSSSSSSSBBBK",
    "KBBBSSSSKKSSBBBK",
    "KBBBSSSSKKSSBBBK",
    "KBBBSSSSKKSSBBBK",
    "KBBBSSSSSSSSBBBK",
    "KBBBSSSSSSSSBBBK",
    "KKKKKKKKKKKKKKKK",
]


def draw_to_disk():
    c = Canvas(64, 20, SILVER)
    words = "TO DISK"
    total = 16 + 4 + text_width(words)
    x = (64 - total) // 2
    c.bitmap(x, 2, DISKETTE, {"K": BLACK, "B": NAVY, "W": WHITE,
                              "G": GREY, "S": SILVER})
    text(c, x + 20, 6, words, BLACK)
    return c


def sheet(c):
    """The sheet all three layout pictures share: 15 x 17, shadow 2 px down
    and right. Returns the inner area (x0, y0, x1, y1), frame excluded."""
    x0, y0, x1, y1 = 4, 1, 18, 17
    c.rect(x0 + 2, y0 + 2, x1 + 2, y1 + 2, GREY)    # shadow
    c.rect(x0, y0, x1, y1, BLACK)                    # frame
    c.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, WHITE)
    return x0 + 1, y0 + 1, x1 - 1, y1 - 1


def lines(c, x0, x1, ys, lengths):
    for y, n in zip(ys, lengths):
        c.rect(x0, y, min(x0 + n - 1, x1), y, BLACK)


def draw_1up():
    c = Canvas(26, 20, SILVER)
    ix0, iy0, ix1, iy1 = sheet(c)                    # inner 5..17, 2..16
    lines(c, ix0 + 1, ix1 - 1, range(iy0 + 1, iy1, 2), (11, 9, 11, 11, 8, 11, 6))
    return c


def draw_2up():
    c = Canvas(26, 20, SILVER)
    ix0, iy0, ix1, iy1 = sheet(c)
    mid = (ix0 + ix1) // 2                           # x 11
    for y in range(iy0 + 1, iy1, 2):
        c.set(mid, y, GREY)                          # dotted divider
    ys = range(iy0 + 1, iy1, 2)
    lines(c, ix0 + 1, mid - 2, ys, (4, 4, 3, 4, 4, 4, 2))
    lines(c, mid + 2, ix1 - 1, ys, (4, 3, 4, 4, 4, 3, 4))
    return c


def draw_4up():
    c = Canvas(26, 20, SILVER)
    ix0, iy0, ix1, iy1 = sheet(c)
    midx, midy = (ix0 + ix1) // 2, (iy0 + iy1) // 2  # x 11, y 9
    for y in range(iy0 + 1, iy1, 2):                 # 3 .. 15, through 9
        c.set(midx, y, GREY)
    for x in range(ix0 + 2, ix1, 2):                 # 7 .. 15, through 11
        c.set(x, midy, GREY)
    top = range(iy0 + 1, midy, 2)                    # 3, 5, 7
    bottom = range(midy + 2, iy1, 2)                 # 11, 13, 15
    lines(c, ix0 + 1, midx - 2, top, (4, 4, 2))
    lines(c, midx + 2, ix1 - 1, top, (4, 3, 4))
    lines(c, ix0 + 1, midx - 2, bottom, (4, 4, 3))
    lines(c, midx + 2, ix1 - 1, bottom, (4, 4, 2))
    return c


# --------------------------------------------------------------------------

def main():
    out = lambda name: os.path.join(HERE, name)

    emblem = draw_emblem()
    write_bmp(out("777.bmp"), emblem, 8, emblem_palette(GREEN))
    write_bmp(out("356.bmp"), emblem, 8, emblem_palette(RED))
    icon = draw_icon()
    write_png_rgba(out("301.png"), 32, 32, icon)
    write_bmp(out("351.bmp"), draw_to_disk(), 4, VGA16)
    write_bmp(out("352.bmp"), draw_1up(), 4, VGA16)
    write_bmp(out("353.bmp"), draw_2up(), 4, VGA16)
    write_bmp(out("354.bmp"), draw_4up(), 4, VGA16)

    # Read everything back.
    expect = {"777.bmp": (175, 200, 8), "356.bmp": (175, 200, 8),
              "351.bmp": (64, 20, 4), "352.bmp": (26, 20, 4),
              "353.bmp": (26, 20, 4), "354.bmp": (26, 20, 4)}
    got = {}
    for name, (w, h, bpp) in expect.items():
        rw, rh, rbpp, pal, rows = read_bmp(out(name))
        assert (rw, rh, rbpp, len(pal)) == (w, h, bpp, 1 << bpp), name
        got[name] = rows
        print("%s  %dx%d  %d bpp  %d colours used" %
              (name, rw, rh, rbpp, len({p for r in rows for p in r})))

    green, red = got["777.bmp"], got["356.bmp"]
    differ = 0
    for y in range(200):
        for x in range(175):
            g, r = green[y][x], red[y][x]
            if g == GREEN:
                assert r == RED, (x, y)
                differ += 1
            else:
                assert r == g and g in ((0, 0, 0), (255, 255, 255)), (x, y)
    print("777/356: differ in %d background pixels, identical in the other %d"
          % (differ, 175 * 200 - differ))

    w, h, rows = read_png(out("301.png"))
    assert (w, h) == (32, 32)
    assert rows == [list(r) for r in icon]
    assert all(a in (0, 255) for r in rows for (_, _, _, a) in r)
    print("301.png  32x32  RGBA  %d opaque pixels" %
          sum(1 for r in rows for p in r if p[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
