#!/usr/bin/env python3
"""Runs generated hostile programs through kr and checks that each one ends.

The programs attack the error machinery: handlers that fail, names the
handlers use shadowed or redefined, $error's entries broken, and each stack
and the memory exhausted inside stopped, save and restore.  Every program
must end within the time limit, without a signal (a crash) and with one of
kr's own exit codes; the executive must then still read the standard input.

Usage: error_sweep.py KR [--count N] [--seed S] [--timeout SECONDS]
                          [--jobs J] [--keep DIR]
--keep writes the programs that failed into DIR (one file each), for the
fuzz corpus.  Prints one line per failure and a summary; exits 1 on failure.
"""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

# Names the error handlers, the report and the executive use.
MACHINERY_NAMES = [
    "$error", "errordict", "true", "false", "=", "==", "=print", "==print", ".cvs", "=string",
    "print", "flush", "stop", "stopped", "exec", "if", "ifelse", "get", "put", "known", "count",
    "array", "astore", "aload", "execstack", "countexecstack", "dictstack", "countdictstack",
    "handleerror", ".error", ".report", ".record", ".instopped", "execute", "prompt", "quit",
    "ErrorNames", "systemdict", "userdict", "pop", "exch", "dup", "type", "cvx", "file",
]
ERROR_NAMES = [
    "dictfull", "dictstackoverflow", "dictstackunderflow", "execstackoverflow", "invalidaccess",
    "invalidexit", "invalidfileaccess", "invalidfont", "invalidrestore", "ioerror", "limitcheck",
    "nocurrentpoint", "rangecheck", "stackoverflow", "stackunderflow", "syntaxerror", "timeout",
    "typecheck", "undefined", "undefinedfilename", "undefinedresult", "unmatchedmark",
    "unregistered", "VMerror",
]
# Values a shadowed name gets.  The procedures call no name that may be
# shadowed in turn: /pop { stop } with /stop { pop } would be the program's
# own endless loop.
SHADOWS = ["0", "null", "{}", "{ 1 (a) add }", "(x)", "{ nosuchname_j }", "[]", "1 dict", "/name",
           "{ quit_not }"]
# Values a broken $error entry gets.
JUNK = ["0", "null", "{}", "{ stop }", "{ 1 (a) add }", "{ pop }", "{ pop pop pop }", "(x)",
        "{ nosuchname_j }", "[]", "1 dict", "{ exit }", "{ quit_not }", "/name"]
# Fragments that raise each kind of error.  (None of them, nor of the
# fragments below, loops forever by itself: recursion always grows a stack.)
TRIGGERS = {
    "typecheck": "1 (a) add",
    "undefined": "nosuchname_t",
    "rangecheck": "[1 2] 5 get",
    "stackunderflow": "clear pop",
    "invalidexit": "exit",
    "undefinedresult": "1 0 div",
    "invalidaccess": "(ab) readonly 0 65 put",
    "unmatchedmark": "cleartomark",
    "dictstackunderflow": "end end end",
    "syntaxerror": "(}) cvx exec",
    "stackoverflow": "{ 1 } loop",
    "execstackoverflow": "/rr { rr 1 } def rr",
    "dictstackoverflow": "{ 1 dict begin } loop",
    "VMerror": "/vm 8190 array def 0 1 8189 { vm exch 65535 string put } for",
}
# Failing bodies for handlers.
HANDLER_BODIES = [
    "{ nosuchname_h }", "{ 1 (a) add }", "{ pop 1 (a) add }", "{ pop pop pop 1 (a) add }",
    "{ pop [1] 5 get }", "{ stop }", "{ pop stop }", "{ }", "{ pop }", "{ 1 (a) add stop }",
    "{ $error /errorname get cvx exec }", "{ pop clear }", "{ pop /hh { hh 1 } def hh }",
    "{ pop 1000 { 1 } repeat stop }", "{ pop exit }", "{ pop restore }", "{ pop save }",
    "{ pop 20 { 1 dict begin } repeat stop }", "{ pop errordict /typecheck get exec }",
]


def trigger(rng):
    name = rng.choice(list(TRIGGERS))
    return name, TRIGGERS[name]


def wrap(rng, text):
    """Puts a fragment inside stopped, save/restore, loops or procedures."""
    for _ in range(rng.randint(0, 3)):
        k = rng.randrange(6)
        if k == 0:
            text = "{ %s } stopped pop" % text
        elif k == 1:
            text = "save { %s } stopped pop restore" % text
        elif k == 2:
            text = "/pp { %s } def pp" % text
        elif k == 3:
            text = "3 { %s } repeat" % text
        elif k == 4:
            text = "{ { %s } stopped pop } exec" % text
        else:
            text = "save %s" % text
    return text


def program(rng):
    parts = []
    for _ in range(rng.randint(1, 4)):
        k = rng.randrange(5)
        if k == 0:  # a handler that fails
            parts.append("errordict /%s %s put" % (rng.choice(ERROR_NAMES), rng.choice(HANDLER_BODIES)))
        elif k == 1:  # shadowed names, in userdict or a dictionary of its own
            names = rng.sample(MACHINERY_NAMES, rng.randint(1, 6))
            defs = " ".join("/%s %s def" % (n, rng.choice(SHADOWS)) for n in names)
            if rng.random() < 0.5:
                parts.append("userdict begin %s end" % defs)
            else:
                parts.append("40 dict begin %s" % defs)
        elif k == 2:  # $error broken
            key = rng.choice(["newerror", "errorname", "command", ".inerror", "recordstacks", "ostack"])
            how = rng.randrange(3)
            if how == 0:
                parts.append("$error /%s %s put" % (key, rng.choice(JUNK)))
            elif how == 1:
                parts.append("$error /%s undef" % key)
            else:
                parts.append("$error readonly pop")
        elif k == 3:  # an error of some kind, wrapped
            parts.append(wrap(rng, trigger(rng)[1]))
        else:  # a stack or the memory exhausted
            parts.append(wrap(rng, rng.choice(["{ 1 } loop", "/r { r 1 } def r", "/r { { r } stopped } def r",
                                               "{ 1 dict begin } loop", "/q { 1 q } def q",
                                               TRIGGERS["VMerror"]])))
    parts.append(wrap(rng, trigger(rng)[1]))
    return "\n".join(parts) + "\n"


def run(kr, text, timeout):
    try:
        p = subprocess.run([kr, "-q", "-"], input=(text + "(sweep-alive) print\n1 (a) add\n").encode(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "did not end within %g s" % timeout
    if p.returncode < 0:
        return "killed by signal %d" % -p.returncode
    if p.returncode not in (0, 1, 2):
        return "exit code %d" % p.returncode
    if b"Sanitizer" in p.stderr or b"runtime error" in p.stderr:
        return "sanitizer report"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kr")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=20270101)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    ap.add_argument("--keep")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    programs = [program(rng) for _ in range(args.count)]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for i, (text, why) in enumerate(zip(programs, pool.map(lambda t: run(args.kr, t, args.timeout), programs))):
            if why is None:
                continue
            failed += 1
            print("program %d: %s\n%s" % (i, why, text))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                with open(os.path.join(args.keep, "error_sweep_%d_%d.ps" % (args.seed, i)), "w") as f:
                    f.write(text)
    print("%d passed, %d failed" % (len(programs) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
