#!/usr/bin/env python3
"""Whole documents: the corpus of real documents (tests/docs) rendered to PNG
at 300 dpi, with the CPU time per page, the peak memory, and where the time
goes.

Each file runs on its own three times (--repeat) for its CPU time (user +
system, the least of the runs: the machine may be busy) and peak resident
memory, and once under `perf record` (when perf is there and may
sample) for the split of that time by the code the samples fall in:

  interp  the interpreter and the operators (interp/, operators/)
  font    the font machinery: charstrings, the glyph cache, show, font
          loading (fonts/, the font operators, eexec decryption)
  fill    the graphics library and the drawing into the page (graphics/,
          the memory devices, the command list's recording)
  output  writing the pages: PNG encoding (libpng, zlib), the printers'
          page handling, band rendering
  system  the kernel (page faults of fresh memory) and the C library's
          memset and memcpy, whoever called them

Glyphs are filled by the graphics library, so the filling of an uncached
glyph counts under fill; `font` is the font code itself.

Usage: bench/doc_bench.py [--kr build/kr] [--res 300] [--device png]
                          [--maxbitmap BYTES] [--repeat N] [--no-perf] [FILE ...]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DOCS = os.path.join(ROOT, "tests", "docs")
sys.path[:0] = [DOCS, os.path.join(ROOT, "tools")]

import manifest  # noqa: E402
import run_corpus  # noqa: E402

PARTS = ("interp", "font", "fill", "output", "system")
FONT_FILES = {"type1_cipher.cpp", "stream_pfb.cpp", "op_show.cpp", "op_show2.cpp", "op_font.cpp",
              "op_buildfont.cpp", "op_fontfile.cpp", "op_type42.cpp", "op_compfont.cpp"}
OUTPUT_FILES = {"png_write.cpp", "printer.cpp", "printer_output.cpp", "page_files.cpp", "page_lines.cpp",
                "clist_read.cpp", "clist_bands.cpp", "ppm_dump.cpp", "screen_png.cpp", "epson.cpp",
                "page_settings.cpp"}


def source_parts():
    """The part of every source file name of kr."""
    parts = {}
    for d, part in (("interp", "interp"), ("operators", "interp"), ("diagnostics", "interp"),
                    ("platform", "interp"), ("fonts", "font"), ("graphics", "fill"), ("devices", "fill")):
        for name in os.listdir(os.path.join(ROOT, d)):
            parts[name] = part
    for name in FONT_FILES:
        parts[name] = "font"
    for name in OUTPUT_FILES:
        parts[name] = "output"
    return parts


def doc_class(name):
    if re.match(r"(pnmtops|pbmtolps|gnuplot_image|mpl_image|tex_bitmap)", name):
        return "image"
    if re.match(r"(groff|enscript|a2ps|tex_|paps|psnup)", name):
        return "text"
    return "graphics"


def command(opts, entry, outdir):
    path = os.path.join(DOCS, entry.file)
    args = [opts.kr, "-q", "-sDEVICE=" + opts.device, "-r%d" % opts.res,
            "-sOutputFile=" + os.path.join(outdir, "page-%03d.png")]
    if opts.maxbitmap is not None:
        args.append("-dMAXBITMAP=%d" % opts.maxbitmap)
    for r in entry.run:
        args.append("-sPAPERSIZE=" + r.split("=", 1)[1])
    if entry.file.endswith(".eps"):
        with open(path, "rb") as f:
            prog, _ = run_corpus.eps_wrapper(path, f.read())
        wrapper = os.path.join(outdir, "wrapper.ps")
        with open(wrapper, "w") as f:
            f.write(prog)
        path = wrapper
    return args + ["--", path]


def run_measured(args, cwd):
    """CPU seconds (user + system) and peak resident KiB of a run."""
    env = dict(os.environ, DISPLAY="", KR_LIB="")
    p = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    return ru.ru_utime + ru.ru_stime, ru.ru_maxrss


def perf_split(args, cwd, parts):
    """Fractions of the samples by part, or None without perf."""
    data = os.path.join(cwd, "perf.data")
    env = dict(os.environ, DISPLAY="", KR_LIB="")
    r = subprocess.run(["perf", "record", "-q", "-F", "4000", "-o", data, "--"] + args, cwd=cwd, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode != 0 or not os.path.exists(data):
        return None
    rep = subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort", "dso,srcfile", "--stdio",
                          "-q"], cwd=cwd, capture_output=True, text=True, errors="replace")
    split = dict.fromkeys(PARTS, 0.0)
    for line in rep.stdout.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+(\S+)\s*(\S*)", line)
        if not m:
            continue
        pct, dso, src = float(m.group(1)), m.group(2), m.group(3)
        if dso.startswith(("libz", "libpng")):
            part = "output"
        elif dso == "kr":
            part = parts.get(src, "interp")
        else:
            part = "system"  # kernel, libc, the dynamic loader
        split[part] += pct / 100
    total = sum(split.values())
    return {k: v / total for k, v in split.items()} if total else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kr", default=os.path.join(ROOT, "build", "kr"))
    ap.add_argument("--res", type=int, default=300)
    ap.add_argument("--device", default="png")
    ap.add_argument("--maxbitmap", type=int)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--no-perf", action="store_true")
    ap.add_argument("files", nargs="*")
    opts = ap.parse_args()
    opts.kr = os.path.abspath(opts.kr)
    use_perf = not opts.no_perf and shutil.which("perf") is not None
    parts = source_parts()
    entries = [e for e in manifest.read_manifest(os.path.join(DOCS, "manifest.txt"))
               if not opts.files or e.file in opts.files]
    print("%-20s %-8s %5s %9s %8s  %s" % ("file", "class", "pages", "ms/page", "peak MB",
                                         "  ".join("%6s" % p for p in PARTS) if use_perf else ""))
    totals = {}
    for e in entries:
        with tempfile.TemporaryDirectory() as tmp:
            args = command(opts, e, tmp)
            runs = [run_measured(args, tmp) for _ in range(max(opts.repeat, 1))]
            cpu, peak = min(r[0] for r in runs), max(r[1] for r in runs)
            pages = len([f for f in os.listdir(tmp) if f.startswith("page-")])
            split = perf_split(args, tmp, parts) if use_perf else None
        cls = doc_class(e.file)
        if pages == 0:
            print("%-20s %-8s %5d  (no pages: left out of the totals)" % (e.file, cls, pages))
            continue
        t = totals.setdefault(cls, {"cpu": 0.0, "pages": 0, "peak": 0, "split": dict.fromkeys(PARTS, 0.0)})
        t["cpu"] += cpu
        t["pages"] += pages
        t["peak"] = max(t["peak"], peak)
        if split:
            for k in PARTS:
                t["split"][k] += split[k] * cpu
        print("%-20s %-8s %5d %9.1f %8.1f  %s" % (
            e.file, cls, pages, 1000 * cpu / max(pages, 1), peak / 1024,
            "  ".join("%5.1f%%" % (100 * split[k]) for k in PARTS) if split else ""))
    print()
    all_cpu = sum(t["cpu"] for t in totals.values())
    all_pages = sum(t["pages"] for t in totals.values())
    for cls in sorted(totals) + ["all"]:
        if cls == "all":
            t = {"cpu": all_cpu, "pages": all_pages, "peak": max(x["peak"] for x in totals.values()),
                 "split": {k: sum(x["split"][k] for x in totals.values()) for k in PARTS}}
        else:
            t = totals[cls]
        share = "  ".join("%5.1f%%" % (100 * t["split"][k] / t["cpu"]) for k in PARTS) \
            if use_perf and t["cpu"] else ""
        print("%-20s %-8s %5d %9.1f %8.1f  %s" % ("(" + cls + ")", "", t["pages"],
                                                 1000 * t["cpu"] / max(t["pages"], 1), t["peak"] / 1024, share))


if __name__ == "__main__":
    main()
