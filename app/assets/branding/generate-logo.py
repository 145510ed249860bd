#!/usr/bin/env python3
"""Draws the Lumora brand mark (a warm rounded tile with a dark play glyph and a light arc, on the
navy page colour) as a 1280x1280 PPM on stdout. Turn it into the shipped WebP with:
  python3 generate-logo.py | ffmpeg -y -f ppm_pipe -i - -vf scale=640:640:flags=lanczos \
      -c:v libwebp -lossless 1 lumora-logo.webp
Rendering at twice the size and scaling down gives the anti-aliased edges."""
import math
import sys

S = 1280
BG = (0x07, 0x13, 0x29)
WARM_A = (0xFF, 0x7A, 0x2F)
WARM_B = (0xFF, 0xB8, 0x4A)
GLYPH = (0x07, 0x13, 0x29)
ARC = (0xF4, 0xF6, 0xFC)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def in_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


tile = (0.12 * S, 0.12 * S, 0.88 * S, 0.88 * S)
radius = 0.2 * S
tri = ((0.43 * S, 0.33 * S), (0.70 * S, 0.50 * S), (0.43 * S, 0.67 * S))
centre = (0.5 * S, 0.5 * S)
arc_r, arc_w = 0.27 * S, 0.035 * S

out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (S, S))
row = bytearray(S * 3)
for y in range(S):
    for x in range(S):
        colour = BG
        if in_round_rect(x, y, *tile, radius):
            colour = mix(WARM_A, WARM_B, (x + y - 2 * tile[0]) / (2 * (tile[2] - tile[0])))
            d = math.hypot(x - centre[0], y - centre[1])
            angle = math.degrees(math.atan2(centre[1] - y, x - centre[0]))
            # The light arc: the upper-left quarter of a ring around the glyph.
            if abs(d - arc_r) <= arc_w / 2 and 100 <= angle <= 190:
                colour = ARC
            if in_triangle(x, y, *tri):
                colour = GLYPH
        row[x * 3:x * 3 + 3] = bytes(colour)
    out.write(row)
