#!/usr/bin/env python3
"""Writes the Netpbm images the corpus converts with pnmtops and pbmtolps:
ramp.pgm (a 64 x 48 grey pattern), colour.ppm (48 x 48 colour wheel) and
logo.pbm (a 40 x 24 bitmap of the letters "kr").

Usage: images.py OUTDIR"""
import math
import os
import sys

KR = [
    "........................................",
    "..##....................................",
    "..##....................................",
    "..##....................................",
    "..##......##..........##....####........",
    "..##.....##...........##...######.......",
    "..##....##............##..##....#.......",
    "..##...##.............##.##.............",
    "..##..##..............####..............",
    "..##.##...............###...............",
    "..####................##................",
    "..#####...............##................",
    "..##.##...............##................",
    "..##..##..............##................",
    "..##...##.............##................",
    "..##....##............##................",
    "..##.....##...........##................",
    "..##......##..........##................",
    "..##.......##.........##................",
    "........................................",
    "..######################################",
    "..######################################",
    "........................................",
    "........................................",
]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(outdir):
    w, h = 64, 48
    grey = bytearray()
    for y in range(h):
        for x in range(w):
            v = (x * 4) if y < 24 else int(127.5 + 127.5 * math.sin(x / 4.0) * math.cos(y / 5.0))
            grey.append(max(0, min(255, v)))
    write(os.path.join(outdir, "ramp.pgm"), b"P5\n%d %d\n255\n" % (w, h) + bytes(grey))

    n = 48
    rgb = bytearray()
    for y in range(n):
        for x in range(n):
            dx, dy = x - n / 2 + 0.5, y - n / 2 + 0.5
            r = math.hypot(dx, dy) / (n / 2)
            if r > 1:
                rgb += b"\xff\xff\xff"
                continue
            a = math.atan2(dy, dx)
            for k in range(3):
                c = 0.5 + 0.5 * math.cos(a - k * 2 * math.pi / 3)
                rgb.append(int(255 * (1 - r + r * c)))
    write(os.path.join(outdir, "colour.ppm"), b"P6\n%d %d\n255\n" % (n, n) + bytes(rgb))

    bw, bh = len(KR[0]), len(KR)
    bits = bytearray()
    for row in KR:
        byte, count = 0, 0
        for ch in row:
            byte = (byte << 1) | (ch == "#")
            count += 1
            if count == 8:
                bits.append(byte)
                byte, count = 0, 0
        if count:
            bits.append(byte << (8 - count))
    write(os.path.join(outdir, "logo.pbm"), b"P4\n%d %d\n" % (bw, bh) + bytes(bits))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
