#!/usr/bin/env python3
"""Tests of the corpus tools themselves: the PNG reader against PNG files
of every filter type and against kr's own page files, the page checks on
pages whose ink is known, the static scanner, and the contact sheet.

Usage: test_tools.py KR"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.dont_write_bytecode = True  # no caches in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools")]

import contact_sheet  # noqa: E402
import manifest  # noqa: E402
import pagecheck  # noqa: E402
import pngio  # noqa: E402
import psscan  # noqa: E402

KR = None


def encode_png(width, height, colour_type, depth, rows, filters, palette=None):
    """A PNG file of raw rows, each filtered with the filter given for it."""
    samples = {0: 1, 2: 3, 3: 1}[colour_type]
    bpp = max(1, samples * depth // 8)
    out, prior = bytearray(), bytes(len(rows[0]))
    for row, kind in zip(rows, filters):
        line = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) >> 1
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line.append((x - pred) & 0xFF)
        out += bytes([kind]) + line
        prior = row

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    data = pngio.SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    if palette:
        data += chunk(b"PLTE", bytes(palette))
    return data + chunk(b"IDAT", zlib.compress(bytes(out))) + chunk(b"IEND", b"")


def render(program, device="pngmono", res=72):
    """Runs a PostScript program through kr; returns the pages read back."""
    work = tempfile.mkdtemp(prefix="kr_tools_")
    src = os.path.join(work, "t.ps")
    with open(src, "w") as f:
        f.write(program)
    subprocess.run([KR, "-q", "-sDEVICE=" + device, "-r%d" % res,
                    "-sOutputFile=" + os.path.join(work, "p%03d.png"), "--", src],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True,
                   env=dict(os.environ, DISPLAY="", KR_LIB=""))
    names = sorted(n for n in os.listdir(work) if n.endswith(".png"))
    return [pngio.read_png(os.path.join(work, n)) for n in names]


class PngReading(unittest.TestCase):
    def test_every_filter_type_decodes_to_the_rows(self):
        rows = [bytes((x * 7 + y * 13 + (x * y) % 5) & 0xFF for x in range(9)) for y in range(10)]
        for filters in ([0] * 10, [1] * 10, [2] * 10, [3] * 10, [4] * 10, [0, 1, 2, 3, 4] * 2):
            with self.subTest(filters=filters):
                path = os.path.join(tempfile.mkdtemp(), "f.png")
                with open(path, "wb") as f:
                    f.write(encode_png(9, 10, 0, 8, rows, filters))
                self.assertEqual(pngio.read_png(path).rows, rows)

    def test_rgb_palette_and_one_bit_become_grey(self):
        cases = [
            # colour type, depth, one raw row, palette, the grey row expected
            (2, 8, bytes([255, 0, 0, 0, 0, 255, 255, 255, 255]), None, bytes([76, 29, 255])),
            (3, 8, bytes([1, 0, 1]), [0, 0, 0, 255, 255, 255], bytes([255, 0, 255])),
            (0, 1, bytes([0b10100000]), None, bytes([255, 0, 255])),
        ]
        for ctype, depth, raw, pal, grey in cases:
            with self.subTest(colour_type=ctype, depth=depth):
                path = os.path.join(tempfile.mkdtemp(), "c.png")
                with open(path, "wb") as f:
                    f.write(encode_png(3, 1, ctype, depth, [raw], [4], pal))
                self.assertEqual(pngio.read_png(path).rows, [grey])

    def test_damaged_files_are_refused(self):
        good = encode_png(2, 2, 0, 8, [b"\x00\x01", b"\x02\x03"], [0, 0])
        for name, data in (("not png", b"GIF89a" + good), ("cut", good[:40]),
                           ("bad data", good.replace(b"IDAT", b"IDAT\x00\x00", 1))):
            with self.subTest(name):
                path = os.path.join(tempfile.mkdtemp(), "d.png")
                with open(path, "wb") as f:
                    f.write(data)
                with self.assertRaises(pngio.PngError):
                    pngio.read_png(path)

    def test_written_grey_png_reads_back(self):
        rows = [bytes(range(y, y + 16)) for y in range(5)]
        path = os.path.join(tempfile.mkdtemp(), "w.png")
        pngio.write_grey_png(path, 16, 5, rows)
        self.assertEqual(pngio.read_png(path).rows, rows)


class PageChecks(unittest.TestCase):
    def test_a_box_is_found_where_it_was_drawn_on_every_device(self):
        # 72 x 36 points at (144, 72) on a 612 x 792 page at 72 dpi.
        for device in ("pngmono", "pnggray", "png"):
            with self.subTest(device=device):
                (image,) = render("0 setgray 144 72 72 36 4 copy pop pop moveto 1 index 0 rlineto "
                                  "0 exch rlineto neg 0 rlineto closepath fill pop pop showpage\n", device)
                page = pagecheck.Page(image, image.dpi)
                self.assertEqual(page.size_pt(), (612.0, 792.0))
                self.assertEqual(page.bbox(), (144, 792 - 108, 215, 792 - 73))
                self.assertTrue(page.ink_in((0.2, 0.8, 0.4, 1.0)))
                self.assertFalse(page.ink_in((0.0, 0.0, 1.0, 0.8)))
                self.assertEqual(page.ink_outside((144 / 612, 684 / 792, 216 / 612, 720 / 792)), 0)
                self.assertEqual(page.ink_outside((0, 0, 1, 0.5)), 72 * 36)
                self.assertEqual(page.text_lines(), 0)

    def test_lines_of_text_are_counted_across_and_down_but_not_rules(self):
        text = ("/Times-Roman findfont 11 scalefont setfont %s\n"
                "0 1 19 { 14 mul 700 exch sub 72 exch moveto "
                "(The quick brown fox jumps over the lazy dog.) show } for\n"
                "0 1 9 { 20 mul 300 exch sub 72 exch moveto 400 0 rlineto 1 setlinewidth stroke } for\n"
                "showpage\n")
        (across,) = render(text % "", res=100)
        (down,) = render(text % "306 396 translate 90 rotate -306 -396 translate", res=100)
        self.assertEqual(pagecheck.Page(across, 100).text_lines(), 20)
        self.assertEqual(pagecheck.Page(down, 100).text_lines(down=True), 20)
        self.assertEqual(pagecheck.Page(down, 100).text_lines(), 0)
        # a region holding the first five lines only
        self.assertEqual(pagecheck.Page(across, 100).text_lines((0, 0, 1, (792 - 700 + 4 * 14 + 6) / 792.0)), 5)


class StaticScan(unittest.TestCase):
    def test_level_2_tokens_and_names_outside_strings_and_comments(self):
        data = (b"%!PS\n% << setpagedevice in a comment\n(<< selectfont) pop <3c3c> pop\n"
                b"/languagelevel where { pop } if\n<< /PageSize [595 842] >> setpagedevice\n"
                b"currentfile /ASCII85Decode filter pop <~87cURD]i,\"Ebo80~>\n")
        first, needs, filters = psscan.scan(data)
        self.assertEqual(first, 5)
        self.assertEqual(needs, ["dict syntax << >>", "filter", "setpagedevice"])
        self.assertEqual(filters, ["ASCII85Decode"])
        self.assertEqual(psscan.without_dict_syntax(b"(<<) << /a 1 >>"), b"(<<)  mark  /a 1  kr_probe_dtm ")


class Manifest(unittest.TestCase):
    def test_the_manifest_names_every_stored_file_once(self):
        entries = manifest.read_manifest(os.path.join(HERE, "manifest.txt"))
        names = [e.file for e in entries]
        stored = sorted(f for f in os.listdir(HERE) if f.endswith((".ps", ".eps")) and not f.startswith("probe_"))
        self.assertEqual(sorted(names), stored)
        self.assertEqual(len(set(names)), len(names))

    def test_malformed_lines_are_refused(self):
        good = ["a.ps", "groff", "1", "letter", "xfail", "-", "ink", "a page"]
        for i, bad in ((2, "one"), (3, "b4"), (4, "maybe"), (5, "res=300")):
            with self.subTest(field=i, value=bad):
                fields = list(good)
                fields[i] = bad
                with self.assertRaises(ValueError):
                    manifest.Entry(fields, 1)
        with self.assertRaises(ValueError):
            manifest.Entry(good[:7], 1)
        self.assertEqual(manifest.Entry(good, 1).pages, 1)


class ContactSheet(unittest.TestCase):
    def test_thumbnails_average_the_page_and_missing_pages_are_crossed(self):
        (image,) = render("0 0 306 792 rectfill showpage\n".replace("rectfill", "4 copy pop pop moveto "
                          "1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath fill pop pop"))
        work = tempfile.mkdtemp()
        page = os.path.join(work, "half.png")
        pngio.write_grey_png(page, image.width, image.height, image.rows)
        sheet = os.path.join(work, "sheet.png")
        contact_sheet.make_sheet([("half 1", page), ("missing 2", None)], sheet, height=99, columns=2)
        got = pngio.read_png(sheet)
        t = contact_sheet.thumbnail(image, 99)
        self.assertEqual((t[0], t[1]), (612 // 8, 792 // 8))
        row = got.rows[8 + 50]
        self.assertEqual(row[8 + 10], 0)            # black half of the page
        self.assertEqual(row[8 + 60], 255)          # white half
        cross = 8 + (int(99 * 0.8) + 8)             # left edge of the second cell
        self.assertEqual(got.rows[8 + 49][cross + 49 * int(99 * 0.77) // 99], 0)


class RunnerVerdict(unittest.TestCase):
    """The runner's verdict, with stand-ins for kr that crash or hang."""

    def run_corpus(self, kr, *files, timeout=60, extra=()):
        return subprocess.run([sys.executable, os.path.join(HERE, "run_corpus.py"), "--kr", kr,
                               "--timeout", str(timeout)] + list(extra) + list(files),
                              capture_output=True, text=True, stdin=subprocess.DEVNULL)

    def stand_in(self, body):
        path = os.path.join(tempfile.mkdtemp(prefix="kr_fake_"), "kr")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)
        return path

    def test_a_file_marked_pass_passes_with_kr(self):
        r = self.run_corpus(KR, "pbmtolps_logo.ps")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("1 files: 1 pass, 0 fail", r.stdout)

    def test_crashes_and_hangs_fail_even_files_expected_to_fail(self):
        for name, body, timeout in (("crash", "kill -SEGV $$", 60), ("hang", "exec sleep 30", 1),
                                    ("sanitizer", "echo 'ERROR: AddressSanitizer: heap-use-after-free' >&2", 60)):
            with self.subTest(name):
                r = self.run_corpus(self.stand_in(body), "gnuplot_lines.ps", timeout=timeout)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn("BROKE", r.stdout)

    def test_an_expected_failure_alone_does_not_fail_the_run(self):
        # A manifest where the file is still expected to fail.
        with open(os.path.join(HERE, "manifest.txt")) as f:
            text = f.read().replace("gnuplot_lines.ps | gnuplot postscript enhanced mono | 1 | - | pass",
                                    "gnuplot_lines.ps | gnuplot postscript enhanced mono | 1 | - | xfail")
        path = os.path.join(tempfile.mkdtemp(prefix="kr_manifest_"), "manifest.txt")
        with open(path, "w") as f:
            f.write(text)
        r = self.run_corpus(self.stand_in("echo '%%[ Error: undefined; OffendingCommand: makepattern ]%%'"),
                            "gnuplot_lines.ps", extra=("--manifest", path))
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("blocked by: patterns", r.stdout)


if __name__ == "__main__":
    KR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
