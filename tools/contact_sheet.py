#!/usr/bin/env python3
"""Makes a contact sheet: one PNG picture of many pages, each scaled down
to a thumbnail with its label under it, for looking at by eye.

A page is reduced by averaging blocks of pixels.  The sum of a block's
rows is taken on whole rows at once, as big integers holding one 16-bit
lane per pixel (lanes never overflow: a block has at most 256 pixels of at
most 255), and the columns of a block are then added by shifting lanes.
Labels are drawn in a small built-in 5 x 7 pixel font.  A label without a
page (a page that was expected but not produced) gets a crossed box.

Usage: contact_sheet.py -o SHEET.png [--height H] [--columns N] ITEM ...
  ITEM  a PNG file, or a folder whose PNG files are taken in name order
        (each labelled with the folder's and the file's name)
Used by tests/docs/run_corpus.py --sheet, through make_sheet()."""
import os
import sys

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngio  # noqa: E402

# 5 x 7 glyphs: seven rows of five bits, the leftmost pixel the 0x10 bit.
_FONT = {
    "0": "0e 11 13 15 19 11 0e", "1": "04 0c 04 04 04 04 0e", "2": "0e 11 01 02 04 08 1f",
    "3": "1f 02 04 02 01 11 0e", "4": "02 06 0a 12 1f 02 02", "5": "1f 10 1e 01 01 11 0e",
    "6": "06 08 10 1e 11 11 0e", "7": "1f 01 02 04 08 08 08", "8": "0e 11 11 0e 11 11 0e",
    "9": "0e 11 11 0f 01 02 0c",
    "a": "00 00 0e 01 0f 11 0f", "b": "10 10 16 19 11 11 1e", "c": "00 00 0e 10 10 11 0e",
    "d": "01 01 0d 13 11 11 0f", "e": "00 00 0e 11 1f 10 0e", "f": "06 09 08 1c 08 08 08",
    "g": "00 0f 11 11 0f 01 0e", "h": "10 10 16 19 11 11 11", "i": "04 00 0c 04 04 04 0e",
    "j": "02 00 06 02 02 12 0c", "k": "10 10 12 14 18 14 12", "l": "0c 04 04 04 04 04 0e",
    "m": "00 00 1a 15 15 11 11", "n": "00 00 16 19 11 11 11", "o": "00 00 0e 11 11 11 0e",
    "p": "00 00 1e 11 1e 10 10", "q": "00 00 0d 13 0f 01 01", "r": "00 00 16 19 10 10 10",
    "s": "00 00 0e 10 0e 01 1e", "t": "08 08 1c 08 08 09 06", "u": "00 00 11 11 11 13 0d",
    "v": "00 00 11 11 11 0a 04", "w": "00 00 11 11 15 15 0a", "x": "00 00 11 0a 04 0a 11",
    "y": "00 00 11 11 0f 01 0e", "z": "00 00 1f 02 04 08 1f",
    " ": "00 00 00 00 00 00 00", "-": "00 00 00 1f 00 00 00", ".": "00 00 00 00 00 0c 0c",
    "_": "00 00 00 00 00 00 1f", "/": "00 01 02 04 08 10 00", ":": "00 0c 0c 00 0c 0c 00",
    "?": "0e 11 01 02 04 00 04", "(": "02 04 08 08 08 04 02", ")": "08 04 02 02 02 04 08",
    "=": "00 00 1f 00 1f 00 00", "+": "00 04 04 1f 04 04 00", ",": "00 00 00 00 0c 04 08",
}
GLYPH_W, GLYPH_H = 6, 8  # advance and line height


def _glyph_rows(ch):
    return [int(v, 16) for v in _FONT.get(ch.lower(), _FONT["?"]).split()]


def draw_text(canvas, width, x, y, text, limit):
    """Draws text into a bytearray canvas (row-major, `width` wide) in black,
    starting at (x, y), cut at `limit` pixels wide."""
    for n, ch in enumerate(text):
        gx = x + n * GLYPH_W
        if gx + 5 > x + limit:
            break
        for row, bits in enumerate(_glyph_rows(ch)):
            base = (y + row) * width + gx
            for col in range(5):
                if bits & (0x10 >> col):
                    canvas[base + col] = 0


def thumbnail(image, height):
    """The image reduced by a whole factor to at most `height` rows:
    (width, height, rows)."""
    factor = max(1, -(-image.height // height))
    factor = min(factor, 16)  # 16 x 16 x 255 still fits a 16-bit lane; taller pages are cut
    tw, th = image.width // factor, image.height // factor
    rows = []
    for ty in range(th):
        total = 0
        for r in image.rows[ty * factor:(ty + 1) * factor]:
            wide = bytearray(2 * image.width)
            wide[1::2] = r
            total += int.from_bytes(wide, "big")
        # Shifting right by k lanes moves pixel i's lane to pixel i + k, so
        # after the sum the lane of a block's last pixel holds the block.
        acc = total
        for k in range(1, factor):
            acc += total >> (16 * k)
        data = acc.to_bytes(2 * image.width, "big")
        out = bytearray(tw)
        area = factor * factor
        for tx in range(tw):
            i = 2 * (tx * factor + factor - 1)
            out[tx] = ((data[i] << 8) | data[i + 1]) // area
        rows.append(bytes(out))
    return tw, min(th, height), rows[:height]


def make_sheet(items, path, height=220, columns=8):
    """items: (label, png path or None).  Writes the sheet to path."""
    cell_w = max(int(height * 0.8), 40)
    cell_h = height + GLYPH_H + 6
    columns = max(1, min(columns, len(items) or 1))
    nrows = -(-len(items) // columns) if items else 1
    width, total_h = columns * (cell_w + 8) + 8, nrows * (cell_h + 8) + 8
    canvas = bytearray([200]) * (width * total_h)
    for n, (label, png) in enumerate(items):
        cx = 8 + (n % columns) * (cell_w + 8)
        cy = 8 + (n // columns) * (cell_h + 8)
        thumb = None
        if png:
            try:
                thumb = thumbnail(pngio.read_png(png), height)
            except (pngio.PngError, OSError):
                thumb = None
        if thumb:
            tw, th, rows = thumb
            tw = min(tw, cell_w)
            for y, r in enumerate(rows[:th]):
                start = (cy + y) * width + cx
                canvas[start:start + tw] = r[:tw]
            box_w, box_h = tw, th
        else:
            box_w, box_h = int(height * 0.77), height
            for y in range(box_h):
                start = (cy + y) * width + cx
                canvas[start:start + box_w] = bytes([255]) * box_w
                for d in (y * box_w // box_h, box_w - 1 - y * box_w // box_h):
                    canvas[start + d] = 0
        # a one-pixel frame around the page
        for x in range(box_w):
            canvas[(cy - 1) * width + cx + x] = 80
            canvas[(cy + box_h) * width + cx + x] = 80
        for y in range(-1, box_h + 1):
            canvas[(cy + y) * width + cx - 1] = 80
            canvas[(cy + y) * width + cx + box_w] = 80
        draw_text(canvas, width, cx, cy + height + 4, label, cell_w)
    rows = [canvas[y * width:(y + 1) * width] for y in range(total_h)]
    pngio.write_grey_png(path, width, total_h, rows)


def collect(args):
    items = []
    for a in args:
        if os.path.isdir(a):
            for f in sorted(os.listdir(a)):
                if f.lower().endswith(".png"):
                    items.append(("%s %s" % (os.path.basename(a.rstrip("/")), f[:-4]), os.path.join(a, f)))
        else:
            items.append((os.path.basename(a)[:-4], a))
    return items


def main(argv):
    out, height, columns, args = None, 220, 8, []
    i = 1
    while i < len(argv):
        if argv[i] == "-o" and i + 1 < len(argv):
            out = argv[i + 1]
            i += 1
        elif argv[i] == "--height" and i + 1 < len(argv):
            height = int(argv[i + 1])
            i += 1
        elif argv[i] == "--columns" and i + 1 < len(argv):
            columns = int(argv[i + 1])
            i += 1
        elif argv[i] in ("-h", "--help"):
            print(__doc__)
            return 0
        else:
            args.append(argv[i])
        i += 1
    if not out or not args:
        print(__doc__, file=sys.stderr)
        return 2
    make_sheet(collect(args), out, height, columns)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
