#!/usr/bin/env python3
"""Runs generated runaway programs through kr and checks that each one ends.

The programs do what a careless or hostile file does: recurse without end
through procedures, exec, stopped and the looping operators; build strings,
arrays, dictionaries and names in loops until memory or a limit runs out;
nest save and gsave to their limits; run long save/restore loops (bounded
by a counter, but long); build pathological paths (huge coordinates,
segments by the hundred thousand, arcs of huge radius, curves flattened
finely) and fill, stroke, dash and clip with them; clip to scribbles and
paint through them; draw images under huge and tiny matrices.  Each
program must end within the time limit (set far above what it needs) with
a PostScript error or normally, without a signal, with one of kr's own
exit codes and without a sanitizer report; the executive must still run
the statement that follows it.

Usage: runaway_sweep.py KR [--count N] [--seed S] [--timeout SECONDS]
                           [--jobs J] [--keep DIR] [--show]
--keep writes the programs that failed into DIR (one file each), for the
fuzz corpus; --show prints every program with its time and result.  Prints
one line per failure and a summary; exits 1 on failure.
"""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import time

ALIVE = "(sweep-alive) = flush\n"

# The page devices the programs draw on: a 72 dpi page, and a 300 dpi page
# rendered in bands through the command list.
DEVICES = [
    ["-sDEVICE=pbm", "-sOutputFile=/dev/null"],
    ["-sDEVICE=pgm", "-sOutputFile=/dev/null"],
    ["-sDEVICE=pbm", "-r300", "-dMAXBITMAP=100000", "-sOutputFile=/dev/null"],
]


def wrap(rng, text):
    """Puts a program inside stopped, save/restore, gsave or a procedure."""
    for _ in range(rng.randint(0, 2)):
        k = rng.randrange(5)
        if k == 0:
            text = "{ %s } stopped pop" % text
        elif k == 1:
            text = "save { %s } stopped pop restore" % text
        elif k == 2:
            text = "gsave %s grestore" % text
        elif k == 3:
            text = "/pp { %s } def pp" % text
        else:
            text = "{ { %s } stopped pop } exec" % text
    return text


# Deep recursion: every one of these grows a stack until its limit.  (Not
# /r { { r } stopped { r } if } def r: calling again after each error makes
# the program itself take 2^depth steps.)
def recursion(rng):
    body = rng.choice([
        "/r { r 1 } def r",
        "/r { { r } exec 1 } def r",
        "/r { { r } stopped pop } def r",
        "/r { 1 { r } repeat 1 } def r",
        "/r { [1] { pop r } forall 1 } def r",
        "/r { 0 1 1 { pop r } for 1 } def r",
        "/r { { r exit } loop 1 } def r",
        "/r { (r) cvx exec 1 } def r",
        "/a { b 1 } def /b { a 2 } def a",
        "/r { mark r } def r",
        "/r { 1 dict begin r } def r",
        "/r { save r } def r",
        "/r { gsave r } def r",
        "/r { (x) r } def r",
        "/r { /r load r } def r",
        "/n 0 def /r { /n n 1 add def n 100000 lt { { r } stopped pop } if } def r",
        "/r { currentfile cvx exec } def r",
    ])
    return wrap(rng, body)


# Loops that build until memory or a limit runs out.
def builders(rng):
    n = rng.choice([1000, 8190, 65535])
    body = rng.choice([
        "/l null def { /l [l %d string] def } loop" % n,
        "/l null def { /l [l %d array] def } loop" % min(n, 8190),
        "/l null def { /l [l %d dict] def } loop" % min(n, 4000),
        "/s () def { /s s length 2 mul 1 add string def } loop",
        "/a [] def { /a [ a aload pop 0 0 0 0 ] def } loop",
        "/d %d dict def 0 { dup d exch dup put 1 add } loop" % rng.choice([10, 1000, 4094]),
        "0 { dup 20 string cvs cvn 1 def 1 add } loop",
        "/l null def { /l [l 100 { 1000 string } repeat] def } loop",
        "/t 65535 string def 0 1 65534 { t exch 65 put } for { /t t t length 1 add string copy def } loop",
        "{ 8190 array } loop",
        "/l null def { /l [l 200 array dup 0 1 199 { 1 index exch 30 string put } for] def } loop",
        "/l null def { /l [l 1000 dict dup begin 0 1 999 { dup def } for end] def } loop",
    ])
    return wrap(rng, body)


# save and gsave nested to their limits, and restore from the bottom.
def nesting(rng):
    body = rng.choice([
        "0 1 70000 { pop save /s exch def } for",
        "save /s0 exch def 0 1 65000 { pop save pop } for s0 restore",
        "save /s0 exch def { save pop } loop",
        "/a 8190 array def 0 { save a 2 index 8190 mod 3 -1 roll put 1 add } loop",
        "{ gsave } loop",
        "0 1 70000 { pop gsave } for",
        "save /s0 exch def 0 1 %d { pop gsave save pop } for s0 restore" % rng.choice([1000, 30000]),
        "save /s0 exch def 0 1 %d { pop save pop 10 string pop } for s0 restore" % rng.choice([1000, 60000]),
    ])
    return wrap(rng, body)


# Long save/restore loops that do work inside.
def restore_loops(rng):
    n = rng.choice([20000, 100000, 300000])
    work = rng.choice([
        "",
        "/x 100 array def",
        "100 dict begin /a 1 def end",
        "gsave 1 0 0 setrgbcolor 10 10 moveto 20 20 lineto stroke grestore",
        "/s 1000 string def s 0 65 put",
        "newpath 0 0 moveto 100 100 lineto 50 0 lineto closepath clip",
        "gsave 2 2 scale grestore",
    ])
    return wrap(rng, "0 1 %d { pop save %s restore } for" % (n, work))


# Pathological paths.
def paths(rng):
    big = rng.choice(["1e30", "1e38", "-1e38", "3.4e38", "1e9", "2147483647"])
    r = rng.choice(["1e6", "1e9", "1e20", "1e37"])
    body = rng.choice([
        "newpath %s %s moveto %s neg 0 lineto 0 %s lineto closepath fill" % (big, big, big, big),
        "newpath %s 0 moveto 0 %s lineto 10 setlinewidth stroke" % (big, big),
        "newpath 0 0 moveto { 1 1 rlineto } loop",
        "newpath 0 0 moveto { 1 1 1 2 2 3 rcurveto } loop",
        "newpath 0 0 moveto 1000000 { 0.01 0 rlineto } repeat stroke",
        "1 srand newpath 300 300 moveto %d { rand 612 mod rand 792 mod lineto } repeat %s"
        % (rng.choice([5000, 20000]), rng.choice(["fill", "eofill", "stroke", "3 setlinewidth stroke"])),
        "newpath 300 300 %s 0 360 arc %s" % (r, rng.choice(["fill", "stroke", "[3 3] 0 setdash stroke",
                                                               "flattenpath pathbbox", "clip 0 0 moveto 100 100 lineto 0 100 lineto fill"])),
        "0.0001 setflat newpath 0 0 moveto %s %s %s neg %s 0 0 curveto fill" % (r, r, r, r),
        "0.2 setflat newpath 0 0 moveto 1000 { 1e4 1e4 -1e4 1e4 0 0 curveto } repeat stroke",
        "newpath 300 300 moveto 0 1 60000 { pop 0.001 0 rlineto } for [0.001 0.001] 0 setdash stroke",
        "newpath 10 10 moveto 500 500 lineto [0.00001] 0 setdash 1 setlinewidth stroke",
        "newpath 0 0 moveto 1e6 1e6 lineto [0.5 0.5] 0 setdash stroke",
        "newpath 0 0 moveto 100 100 lineto 1e9 setlinewidth stroke",
        "newpath 0 0 moveto 100 100 lineto 1e-30 1e30 scale 1 setlinewidth stroke",
        "1e30 1e30 scale newpath 0 0 moveto 1 1 lineto stroke",
        "newpath 0 0 moveto 65000 { 1 0 rlineto 0 1 rlineto } repeat strokepath fill",
        "newpath 0 0 moveto 30000 { 3 0 rlineto 0 3 rlineto } repeat 2 setlinewidth strokepath flattenpath fill",
        "/Times-Roman findfont 1000 scalefont setfont newpath 0 0 moveto (WWWWWWWWWWWWWWWWWWWWWWWW) true charpath fill",
        "newpath 300 300 moveto 0 1 50000 { 7.3 mul dup cos 300 mul 300 add exch sin 300 mul 300 add lineto } for "
        "2 setlinewidth 1 setlinejoin stroke",
    ])
    return wrap(rng, body)


SCRIBBLE = "newpath 300 300 moveto %d { rand 612 mod rand 792 mod lineto } repeat"


# Clips of scribbles, and painting through them.
def clips(rng):
    n = rng.choice([1000, 3000, 8000])
    clip = rng.choice(["clip", "eoclip"])
    paint = rng.choice([
        SCRIBBLE % rng.choice([1000, 3000]) + " 3 setlinewidth stroke",
        SCRIBBLE % 1000 + " [6 3] 0 setdash 2 setlinewidth stroke",
        SCRIBBLE % 1000 + " 0 setlinewidth stroke",
        "2000 { rand 600 mod rand 780 mod newpath moveto 9 0 rlineto 0 9 rlineto -9 0 rlineto closepath fill } repeat",
        "0 0 moveto 612 0 lineto 612 792 lineto 0 792 lineto closepath 0.5 setgray fill",
        "/Times-Roman findfont 24 scalefont setfont 0 20 780 { 10 exch moveto (Through a scribbled clip) show } for",
        "/Times-Roman findfont 24 scalefont setfont 0 40 780 { 10 exch moveto 20 rotate (Rotated text) show } for",
        "100 100 translate 400 400 scale 64 64 8 [64 0 0 64 0 0] { 4096 string } image",
        "100 100 translate 30 rotate 400 400 scale 64 64 true [64 0 0 64 0 0] { 512 string } imagemask",
        SCRIBBLE % 2000 + " clip " + SCRIBBLE % 2000 + " 2 setlinewidth stroke",
        "clippath 2 setlinewidth stroke",
        "20 { gsave " + SCRIBBLE % 200 + " eoclip 0 0 moveto 612 792 lineto 5 setlinewidth stroke grestore } repeat",
        "50 { " + SCRIBBLE % 100 + " clip } repeat 0 0 moveto 612 0 lineto 612 792 lineto closepath fill",
    ])
    return wrap(rng, "%d srand %s %s %s" % (rng.randrange(1000), SCRIBBLE % n, clip, paint))


# Images under huge, tiny and singular matrices, and with huge sizes.
def images(rng):
    m = rng.choice(["[1e-9 0 0 1e-9 0 0]", "[1e9 0 0 1e9 0 0]", "[1 0 0 1e-30 0 0]", "[1e-20 1 1 1e-20 0 0]",
                    "[0 0 0 0 0 0]", "[1 2 2 4 0 0]", "[1 0 0 1 1e30 1e30]", "[0.001 0.3 -0.2 0.001 0 0]"])
    body = rng.choice([
        "100 100 8 %s { 10000 string } image" % m,
        "100 100 true %s { 1250 string } imagemask" % m,
        "65535 65535 1 %s { () } image" % m,
        "65535 2 8 [1 0 0 1 0 0] { 65535 string } image",
        "2 65535 8 [0.01 0 0 0.01 0 0] { 65535 string } image",
        "400 400 scale 65535 1 8 [65535 0 0 1 0 0] { 65535 string } image",
        "400 400 scale 300 rotate 1000 1000 8 [1000 0 0 1000 0 0] { 65000 string } image",
        "1e6 1e6 scale 10 10 8 [10 0 0 10 0 0] { 100 string } image",
        "400 400 scale 30 rotate 200 200 8 [200 0 0 200 0 0] { 40000 string } false 3 colorimage",
    ])
    return wrap(rng, body)


FAMILIES = [recursion, builders, nesting, restore_loops, paths, clips, images]


def program(rng):
    family = rng.choice(FAMILIES)
    return family.__name__, rng.choice(DEVICES), family(rng) + "\n"


def run(kr, device, text, timeout):
    """None when the program ended as it should, else why not; the time it
    took and its output.  The program is a file; the executive then reads a
    statement from the standard input."""
    with tempfile.TemporaryDirectory(prefix="kr_runaway_") as folder:
        path = os.path.join(folder, "program.ps")
        with open(path, "w") as f:
            f.write(text)
        start = time.monotonic()
        try:
            p = subprocess.run([kr, "-q"] + device + [path], input=ALIVE.encode(), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout, cwd=folder, env=dict(os.environ, TMPDIR=folder))
        except subprocess.TimeoutExpired:
            return "did not end within %g s" % timeout, timeout, b""
        took = time.monotonic() - start
        left = [n for n in os.listdir(folder) if n != "program.ps"]
    if left:
        return "left files behind: %s" % " ".join(left), took, p.stdout
    if p.returncode < 0:
        return "killed by signal %d" % -p.returncode, took, p.stdout
    if p.returncode not in (0, 1, 2):
        return "exit code %d" % p.returncode, took, p.stdout
    if b"Sanitizer" in p.stderr or b"runtime error" in p.stderr:
        return "sanitizer report: %s" % p.stderr.decode(errors="replace")[:2000], took, p.stdout
    # A program that holds all of memory leaves none for the next statement
    # either: its VMerror is the right answer.
    if b"sweep-alive" not in p.stdout and not p.stdout.rstrip().endswith(b"Error: VMerror; OffendingCommand: --nostringval-- ]%%"):
        return "the executive did not go on after it (exit code %d)" % p.returncode, took, p.stdout
    return None, took, p.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kr")
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--seed", type=int, default=20270117)
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--keep")
    ap.add_argument("--show", action="store_true")
    args = ap.parse_args()
    args.kr = os.path.abspath(args.kr)
    rng = random.Random(args.seed)
    programs = [program(rng) for _ in range(args.count)]
    failed = 0
    slowest = (0, None)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = pool.map(lambda p: run(args.kr, p[1], p[2], args.timeout), programs)
        for i, ((family, device, text), (why, took, out)) in enumerate(zip(programs, results)):
            if took > slowest[0]:
                slowest = (took, i)
            if args.show:
                last = out.decode(errors="replace").strip().splitlines()
                print("%3d %-13s %6.2f s  %s\n    %s %s" % (i, family, took, last[-2] if len(last) > 1 else "",
                                                           " ".join(device), text.strip()))
            if why is None:
                continue
            failed += 1
            print("program %d (%s, %s): %s\n%s" % (i, family, " ".join(device), why, text))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                with open(os.path.join(args.keep, "runaway_%d_%d.ps" % (args.seed, i)), "w") as f:
                    f.write(text)
    print("%d passed, %d failed; the slowest took %.1f s (program %s)"
          % (len(programs) - failed, failed, slowest[0], slowest[1]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
