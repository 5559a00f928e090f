#!/usr/bin/env python3
"""Regenerates the corpus of real documents from its sources in tests/docs/src.

Every file of the corpus is the output of a real producer (groff, enscript,
a2ps, gnuplot, graphviz, TeX with dvips, MetaPost, pdftops, cairo,
matplotlib, paps, abcm2ps, netpbm) run on a source of ours.  The outputs are
stored beside this script, so the tests never need the producers; this
script is for adding files and for refreshing them when a producer changes.
tools/setup-debian.sh --corpus installs the producers.

The producers run in a scratch folder on copies of the sources, with the
sources' times and SOURCE_DATE_EPOCH fixed, and the date and user lines of
the DSC header are then set to fixed values, so that regenerating gives the
same files wherever the producer itself is deterministic.

Usage: make_corpus.py [--out DIR] [--keep] [NAME ...]
  NAME   only these outputs (file names of the corpus, e.g. groff_man.ps)
  --out  where the outputs go (default: the folder of this script)
  --keep keep the scratch folder and print its name"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, "src")
EPOCH = 1767225600  # 2026-01-01 00:00:00 UTC


def producer_python():
    """A Python that has cairo and matplotlib: Debian's, whatever is first
    on the PATH."""
    for py in ("/usr/bin/python3", shutil.which("python3")):
        if py and subprocess.run([py, "-c", "import cairo, matplotlib"],
                                 capture_output=True).returncode == 0:
            return py
    return "/usr/bin/python3"


PY = producer_python()
EMPTY_MAP = "empty.map"  # a dvips font map without Type 1 fonts: bitmap (PK) fonts

# Each entry: output file, producer, steps.  A step is an argument list run in
# the scratch folder; ">" as the last-but-one argument sends the standard
# output to the file named last.  The output file is the one written by the
# last step (its ">" target or the output name itself).
CORPUS = [
    ("groff_man.ps", "groff -man",
     [["groff", "-man", "-Tps", "-dpaper=letter", "-P-pletter", "kr.1", ">", "groff_man.ps"]]),
    ("groff_ms.ps", "groff -ms (tbl, eqn, pic)",
     [["groff", "-ms", "-t", "-e", "-p", "-Tps", "-dpaper=a4", "-P-pa4", "report.ms", ">", "groff_ms.ps"]]),
    ("groff_mm.ps", "groff -mm",
     [["groff", "-mm", "-Tps", "-dpaper=letter", "-P-pletter", "memo.mm", ">", "groff_mm.ps"]]),
    ("psnup_man.ps", "groff -man | psnup -2",
     [["groff", "-man", "-Tps", "-dpaper=letter", "-P-pletter", "kr.1", ">", "man.ps"],
      ["psnup", "-q", "-2", "-pletter", "man.ps", "psnup_man.ps"]]),
    ("enscript_text.ps", "enscript",
     [["enscript", "-q", "-B", "-M", "Letter", "-o", "enscript_text.ps", "notes.txt"]]),
    ("enscript_c.ps", "enscript -E (C highlighting, colour, fancy header)",
     [["enscript", "-q", "-G", "-E", "--color", "-M", "A4", "-o", "enscript_c.ps", "sample.c"]]),
    ("enscript_2up.ps", "enscript -2r (two columns, landscape)",
     [["enscript", "-q", "-2r", "-M", "Letter", "-o", "enscript_2up.ps", "notes.txt"]]),
    ("a2ps_text.ps", "a2ps (two pages per sheet)",
     [["a2ps", "-q", "--medium=Letter", "--header=kr corpus", "--left-footer=", "--right-footer=",
       "--left-title=", "--right-title=", "-o", "a2ps_text.ps", "notes.txt"]]),
    ("a2ps_py.ps", "a2ps --pretty-print=python (colour)",
     [["a2ps", "-q", "--medium=A4", "-1", "--pretty-print=python", "--prologue=color",
       "--header=kr corpus", "--left-footer=", "--right-footer=", "--left-title=",
       "--right-title=", "-o", "a2ps_py.ps", "sample.py"]]),
    ("gnuplot_lines.ps", "gnuplot (postscript enhanced monochrome)",
     [["gnuplot", "lines.gp", ">", "gnuplot_lines.ps"]]),
    ("gnuplot_filled.ps", "gnuplot (postscript color, filledcurves, patterns)",
     [["gnuplot", "filled.gp", ">", "gnuplot_filled.ps"]]),
    ("gnuplot_image.eps", "gnuplot (postscript eps, image plot)",
     [["gnuplot", "image.gp", ">", "gnuplot_image.eps"]]),
    ("gnuplot_multi.ps", "gnuplot (three plots, hidden3d)",
     [["gnuplot", "multi.gp", ">", "gnuplot_multi.ps"]]),
    ("dot_pipeline.ps", "graphviz dot -Tps",
     [["dot", "-Tps", "pipeline.dot", "-o", "dot_pipeline.ps"]]),
    ("neato_network.ps", "graphviz neato -Tps",
     [["neato", "-Tps", "network.gv", "-o", "neato_network.ps"]]),
    ("tex_type1.ps", "plain TeX + dvips (Type 1 fonts embedded)",
     [["tex", "-interaction=batchmode", "plain.tex"],
      ["dvips", "-q", "-t", "letter", "-o", "tex_type1.ps", "plain.dvi"]]),
    ("tex_bitmap.ps", "plain TeX + dvips -D300 (bitmap fonts, A4)",
     [["tex", "-interaction=batchmode", "plain.tex"],
      ["dvips", "-q", "-u", EMPTY_MAP, "-D", "300", "-t", "a4", "-o", "tex_bitmap.ps", "plain.dvi"]]),
    ("mpost_figure.eps", "MetaPost (prologues 3, fonts embedded)",
     [["mpost", "-interaction=batchmode", "figure.mp"], ["cp", "figure.1", "mpost_figure.eps"]]),
    ("mpost_diagram.eps", "MetaPost (prologues 2, Times-Roman referenced)",
     [["mpost", "-interaction=batchmode", "diagram.mp"], ["cp", "diagram.1", "mpost_diagram.eps"]]),
    ("tex_withfig.ps", "plain TeX + dvips (bitmap fonts, MetaPost figures included)",
     [["mpost", "-interaction=batchmode", "figure.mp"],
      ["mpost", "-interaction=batchmode", "diagram.mp"],
      ["tex", "-interaction=batchmode", "withfig.tex"],
      ["dvips", "-q", "-u", EMPTY_MAP, "-D", "300", "-t", "letter", "-o", "tex_withfig.ps", "withfig.dvi"]]),
    ("cairo_level2.ps", "cairo PS surface, level 2 (Type 1 and Type 42 fonts)",
     [[PY, "cairo_drawing.py", "cairo_level2.ps", "--level", "2"]]),
    ("cairo_level3.ps", "cairo PS surface, level 3 (gradients)",
     [[PY, "cairo_drawing.py", "cairo_level3.ps", "--level", "3"]]),
    ("cairo_eps.eps", "cairo EPS surface, level 2",
     [[PY, "cairo_drawing.py", "cairo_eps.eps", "--level", "2", "--pages", "1"]]),
    ("mpl_lines.ps", "matplotlib ps backend (Type 3 fonts)",
     [[PY, "mpl_plot.py", "mpl_lines.ps", "lines"]]),
    ("mpl_image.eps", "matplotlib ps backend, EPS (image, Type 42 fonts)",
     [[PY, "mpl_plot.py", "mpl_image.eps", "image", "--fonttype", "42"]]),
    ("pdftops_cairo.ps", "cairo PDF + pdftops (level 2)",
     [[PY, "cairo_drawing.py", "cairo.pdf"], ["pdftops", "cairo.pdf", "pdftops_cairo.ps"]]),
    ("pdftops_level1.ps", "cairo PDF + pdftops -level1",
     [[PY, "cairo_drawing.py", "flat.pdf", "--flat", "--pages", "1"],
      ["pdftops", "-level1", "flat.pdf", "pdftops_level1.ps"]]),
    ("pdftops_tex.ps", "pdfTeX PDF + pdftops -level3 (Type 1 fonts)",
     [["pdftex", "-interaction=batchmode", "short.tex"],
      ["pdftops", "-level3", "short.pdf", "pdftops_tex.ps"]]),
    ("pdftops_mpl.eps", "matplotlib PDF + pdftops -eps (Type 3 fonts)",
     [[PY, "mpl_plot.py", "mpl.pdf", "lines"], ["pdftops", "-eps", "mpl.pdf", "pdftops_mpl.eps"]]),
    ("paps_utf8.ps", "paps (UTF-8 text, A4)",
     [["paps", "--paper=a4", "--font=DejaVu Sans 11", "utf8.txt", ">", "paps_utf8.ps"]]),
    ("abcm2ps_tune.ps", "abcm2ps",
     [["abcm2ps", "-q", "-O", "abcm2ps_tune.ps", "tune.abc"]]),
    ("pnmtops_grey.ps", "netpbm pnmtops (grey, hex, level 1)",
     [["python3", "images.py", "."], ["pnmtops", "-quiet", "-noturn", "-scale", "4", "ramp.pgm", ">", "pnmtops_grey.ps"]]),
    ("pnmtops_rle.ps", "netpbm pnmtops -rle (colour)",
     [["python3", "images.py", "."], ["pnmtops", "-quiet", "-rle", "-scale", "5", "colour.ppm", ">", "pnmtops_rle.ps"]]),
    ("pnmtops_flate.ps", "netpbm pnmtops -psfilter -flate -ascii85",
     [["python3", "images.py", "."],
      ["pnmtops", "-quiet", "-psfilter", "-flate", "-ascii85", "-scale", "5", "colour.ppm", ">", "pnmtops_flate.ps"]]),
    ("pbmtolps_logo.ps", "netpbm pbmtolps (a bitmap as lines)",
     [["python3", "images.py", "."], ["pbmtolps", "-dpi", "20", "logo.pbm", ">", "pbmtolps_logo.ps"]]),
]

# DSC header lines that name the time or the user, set to fixed values.
FIXED_HEADER = [
    (re.compile(rb"^%%CreationDate:.*$", re.M), b"%%CreationDate: Thu Jan  1 00:00:00 2026"),
    (re.compile(rb"^%%For:.*$", re.M), b"%%For: kr"),
    (re.compile(rb"^%DVIPSSource:.*$", re.M), b"%DVIPSSource:  TeX output 2026.01.01:0000"),
]


def fix_header(data):
    """Sets the dated lines of the first 4 KiB (the header comments)."""
    head, rest = data[:4096], data[4096:]
    for pattern, value in FIXED_HEADER:
        head = pattern.sub(value, head)
    return head + rest


def run_step(step, work, env):
    if len(step) >= 3 and step[-2] == ">":
        with open(os.path.join(work, step[-1]), "wb") as out:
            r = subprocess.run(step[:-2], cwd=work, env=env, stdout=out,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    else:
        r = subprocess.run(step, cwd=work, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    # TeX and MetaPost in batch mode exit non-zero on warnings of no
    # consequence; their output file is checked below instead.
    if r.returncode != 0 and step[0] not in ("tex", "pdftex", "mpost"):
        sys.stderr.write(r.stderr.decode("utf-8", "replace"))
        raise RuntimeError("%s failed with status %d" % (" ".join(step), r.returncode))


def make(entry, work, outdir, env):
    name, _producer, steps = entry
    for step in steps:
        run_step(step, work, env)
    produced = os.path.join(work, name)
    if not os.path.exists(produced) or os.path.getsize(produced) == 0:
        raise RuntimeError("%s was not produced" % name)
    with open(produced, "rb") as f:
        data = fix_header(f.read())
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(data)
    return len(data)


def main(argv):
    outdir, keep, names = HERE, False, []
    i = 1
    while i < len(argv):
        if argv[i] == "--out":
            outdir = argv[i + 1]
            i += 1
        elif argv[i] == "--keep":
            keep = True
        elif argv[i] in ("-h", "--help"):
            print(__doc__)
            return 0
        else:
            names.append(argv[i])
        i += 1
    known = {e[0] for e in CORPUS}
    for n in names:
        if n not in known:
            print("unknown corpus file: %s" % n, file=sys.stderr)
            return 2
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kr_corpus_")
    for f in os.listdir(SRC):
        shutil.copy(os.path.join(SRC, f), work)
        os.utime(os.path.join(work, f), (EPOCH, EPOCH))
    open(os.path.join(work, EMPTY_MAP), "w").close()
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), FORCE_SOURCE_DATE="1", TZ="UTC",
               LC_ALL="C.UTF-8")
    failed = 0
    try:
        for entry in CORPUS:
            if names and entry[0] not in names:
                continue
            try:
                size = make(entry, work, outdir, env)
                print("%-20s %8d bytes  %s" % (entry[0], size, entry[1]))
            except (RuntimeError, OSError) as e:
                failed += 1
                print("%-20s FAILED: %s" % (entry[0], e))
    finally:
        if keep:
            print("scratch folder:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
