#!/usr/bin/python3
"""Draws two pages with cairo: shapes, dashes, joins, a clip, gradients,
a small image and text in a Type 1 font (TeX Gyre Heros) and a TrueType
font (DejaVu Serif).

Usage: cairo_drawing.py OUT (.ps, .eps or .pdf) [--level 2|3] [--pages N] [--flat]
The PostScript surface is restricted to the language level given; level 2
and --flat draw steps of grey in place of the smooth gradients."""
import math
import sys

import cairo

W, H = 612, 792  # US Letter, in points


def checker_image():
    """A 16 x 16 colour image, scaled up on the page."""
    img = cairo.ImageSurface(cairo.FORMAT_RGB24, 16, 16)
    ctx = cairo.Context(img)
    for y in range(16):
        for x in range(16):
            ctx.set_source_rgb(x / 15.0, y / 15.0, 0.5 if (x + y) % 2 else 0.1)
            ctx.rectangle(x, y, 1, 1)
            ctx.fill()
    return img


def page_shapes(ctx, gradients):
    ctx.select_font_face("TeX Gyre Heros", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(28)
    ctx.set_source_rgb(0, 0, 0)
    ctx.move_to(72, 90)
    ctx.show_text("Shapes drawn with cairo")

    # Filled and stroked rectangles, joins and caps.
    ctx.set_source_rgb(0.2, 0.4, 0.8)
    ctx.rectangle(72, 130, 140, 90)
    ctx.fill()
    ctx.set_source_rgb(0.8, 0.1, 0.1)
    ctx.set_line_width(12)
    for i, join in enumerate((cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_ROUND, cairo.LINE_JOIN_BEVEL)):
        ctx.set_line_join(join)
        x = 260 + i * 100
        ctx.move_to(x, 220)
        ctx.line_to(x + 35, 140)
        ctx.line_to(x + 70, 220)
        ctx.stroke()

    # A dashed circle and an even-odd star.
    ctx.set_source_rgb(0, 0.5, 0)
    ctx.set_line_width(3)
    ctx.set_dash([12, 6, 2, 6])
    ctx.arc(150, 330, 70, 0, 2 * math.pi)
    ctx.stroke()
    ctx.set_dash([])
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    ctx.set_source_rgb(0.9, 0.6, 0)
    for k in range(5):
        a = -math.pi / 2 + k * 4 * math.pi / 5
        (ctx.move_to if k == 0 else ctx.line_to)(400 + 80 * math.cos(a), 330 + 80 * math.sin(a))
    ctx.close_path()
    ctx.fill()
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)

    # Curves clipped to a circle.
    ctx.save()
    ctx.arc(150, 520, 80, 0, 2 * math.pi)
    ctx.clip()
    ctx.set_source_rgb(0.4, 0, 0.6)
    ctx.set_line_width(4)
    for i in range(0, 200, 16):
        ctx.move_to(60, 440 + i)
        ctx.curve_to(120, 400 + i, 180, 480 + i, 240, 440 + i)
        ctx.stroke()
    ctx.restore()

    # Gradients, or flat steps of grey where the level has no smooth shading.
    if gradients:
        lin = cairo.LinearGradient(320, 0, 540, 0)
        lin.add_color_stop_rgb(0, 1, 1, 0)
        lin.add_color_stop_rgb(1, 0, 0, 1)
        ctx.set_source(lin)
        ctx.rectangle(320, 450, 220, 60)
        ctx.fill()
        rad = cairo.RadialGradient(430, 580, 5, 430, 580, 50)
        rad.add_color_stop_rgb(0, 1, 1, 1)
        rad.add_color_stop_rgb(1, 0.8, 0, 0)
        ctx.set_source(rad)
        ctx.arc(430, 580, 50, 0, 2 * math.pi)
        ctx.fill()
    else:
        for i in range(11):
            ctx.set_source_rgb(i / 10.0, i / 10.0, i / 10.0)
            ctx.rectangle(320 + i * 20, 450, 20, 60)
            ctx.fill()

    # A small image, scaled up.
    ctx.save()
    ctx.translate(72, 640)
    ctx.scale(6, 6)
    ctx.set_source_surface(checker_image(), 0, 0)
    ctx.get_source().set_filter(cairo.FILTER_NEAREST)
    ctx.paint()
    ctx.restore()

    ctx.set_source_rgb(0, 0, 0)
    ctx.select_font_face("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(14)
    ctx.move_to(200, 680)
    ctx.show_text("A 16 x 16 image scaled six times.")


def page_text(ctx):
    ctx.set_source_rgb(0, 0, 0)
    ctx.select_font_face("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(24)
    ctx.move_to(72, 90)
    ctx.show_text("Text in two fonts")
    lines = [
        "Cairo embeds the fonts it uses as subsets: a TrueType font",
        "becomes a Type 42 font, an OpenType or Type 1 font a Type 1",
        "font. Accents: café, naïve, Ångström, Œuvre, ß.",
    ]
    y = 140
    for face in ("DejaVu Serif", "TeX Gyre Heros"):
        ctx.select_font_face(face, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
        ctx.set_font_size(13)
        for line in lines:
            ctx.move_to(72, y)
            ctx.show_text(line)
            y += 20
        y += 20
    # Rotated text.
    ctx.save()
    ctx.translate(306, 500)
    for k in range(12):
        ctx.rotate(math.pi / 6)
        ctx.move_to(30, 0)
        ctx.show_text("rotated")
    ctx.restore()


def main(argv):
    out = argv[1]
    level = 2
    pages = 2
    if "--level" in argv:
        level = int(argv[argv.index("--level") + 1])
    if "--pages" in argv:
        pages = int(argv[argv.index("--pages") + 1])
    if out.endswith(".pdf"):
        surface = cairo.PDFSurface(out, W, H)
    else:
        surface = cairo.PSSurface(out, W, H)
        surface.restrict_to_level(cairo.PS_LEVEL_2 if level == 2 else cairo.PS_LEVEL_3)
        if out.endswith(".eps"):
            surface.set_eps(True)
    ctx = cairo.Context(surface)
    page_shapes(ctx, "--flat" not in argv and (level >= 3 or out.endswith(".pdf")))
    if pages > 1:
        ctx.show_page()
        page_text(ctx)
    surface.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
