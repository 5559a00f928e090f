#!/usr/bin/env python3
"""Runs kr on every file of the corpus of real documents and checks its pages.

For each file of manifest.txt, kr renders the pages into PNG files in a
scratch folder (pngmono at 100 dpi unless told otherwise), with a time
limit.  The report gives per file the exit status, the PostScript errors
printed (%%[ Error: ... ]%%), the pages made against the pages expected,
the page size, where the ink is, and the checks of the manifest.  A file
fails on the first of these that is wrong; the summary counts what blocks
the files that fail, by feature.

Encapsulated files (.eps) are placed as a document that includes them
would place them: showpage is a no-op inside them, and a bounding box that
reaches below or left of the page origin is moved to (36, 36); one
showpage follows.

The run fails (exit status 1) when a file marked "pass" in the manifest
fails, and when any file crashes kr, makes a sanitizer report or runs past
its time limit: a file marked "xfail" may fail, never that way.  Its
unexpected passes are listed so that the manifest can be updated (with
--strict they fail the run too).

Usage: run_corpus.py --kr PATH [options] [FILE ...]
  --kr PATH        the kr binary (default: build/kr of the source tree)
  --device NAME    pngmono (default) or pnggray
  --res DPI        resolution (default 100)
  --timeout SEC    time limit per file (default 60)
  --jobs N         files run at the same time (default 4)
  --keep DIR       keep the pages in DIR/<file>/ (else a scratch folder)
  --sheet FILE     also write a contact sheet of every page (tools/contact_sheet.py)
  --json FILE      write the results as JSON
  --manifest FILE  another manifest of files of this folder (tests)
  --static         also list the features beyond Level 1 each file names
  --strict         unexpected passes fail the run
  --probe          measure what each file needs next: run it behind rough
                   stand-ins for the Level 2 features being built
                   (probe_prelude.ps, with << >> rewritten); for measuring only
  --probe-later    the same, with stand-ins for features of later work too
                   (probe_later.ps: device colour spaces, patterns as grey,
                   shfill, pdfmark)
  -v               the pages and checks of every file"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [HERE, os.path.join(ROOT, "tools")]

import manifest  # noqa: E402
import pagecheck  # noqa: E402
import pngio  # noqa: E402
import psscan  # noqa: E402

SANITIZER = re.compile(r"ERROR: \w+Sanitizer[^\n]*|runtime error:[^\n]*")
ERROR_LINE = re.compile(r"%%\[ Error: (\S+); OffendingCommand: (.*?) \]%%")


def ps_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def eps_wrapper(path, data):
    """A program that runs an EPS file as an including document would,
    and the shift it applies (in points)."""
    dx = dy = 0.0
    m = manifest.BBOX.search(data)
    if m:
        llx, lly = float(m.group(1)), float(m.group(2))
        if llx < 0 or lly < 0:
            dx, dy = 36 - llx, 36 - lly
    prog = ("/kr_corpus_eps save def\n/showpage {} def\n%g %g translate\n%s run\n"
            "kr_corpus_eps restore\nshowpage\n" % (dx, dy, ps_string(os.path.abspath(path))))
    return prog, (dx, dy)


def probe_copy(path, outdir, later):
    """The file with the probe prelude in front and << >> replaced, written
    into outdir; returns its name."""
    prelude = b""
    for name in ("probe_prelude.ps", "probe_later.ps") if later else ("probe_prelude.ps",):
        with open(os.path.join(HERE, name), "rb") as f:
            prelude += f.read()
    with open(path, "rb") as f:
        data = psscan.without_dict_syntax(f.read())
    copy = os.path.join(outdir, "probe-" + os.path.basename(path))
    with open(copy, "wb") as f:
        f.write(prelude + b"\n" + data)
    return copy


def run_kr(opts, entry, outdir):
    """Runs kr on the file; returns (status, stdout, stderr, timed_out)."""
    path = os.path.join(HERE, entry.file)
    if opts.probe:
        path = probe_copy(path, outdir, opts.probe_later)
    args = [opts.kr, "-q", "-sDEVICE=" + opts.device, "-r%d" % opts.res,
            "-sOutputFile=" + os.path.join(outdir, "page-%03d.png")]
    for r in entry.run:
        key, value = r.split("=", 1)
        args.append(("-dLANGUAGELEVEL=" if key == "level" else "-sPAPERSIZE=") + value)
    if entry.file.endswith(".eps"):
        with open(os.path.join(HERE, entry.file), "rb") as f:
            prog, _ = eps_wrapper(path, f.read())
        wrapper = os.path.join(outdir, "wrapper.ps")
        with open(wrapper, "w") as f:
            f.write(prog)
        args += ["--", wrapper]
    else:
        args += ["--", path]
    env = dict(os.environ, DISPLAY="", KR_LIB="")
    try:
        r = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=opts.timeout, env=env, cwd=outdir)
        return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1"), False
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("latin-1")
        err = (e.stderr or b"").decode("latin-1")
        return None, out, err, True


def classify(entry, data, errors, pages, status, timed_out, first):
    """The feature that most likely blocks the file, from its first error
    (or its first failure, `first`)."""
    if timed_out:
        return "time limit"
    if status is not None and status < 0:
        return "crash"
    first_dict, needs, _filters = psscan.scan(data)
    if errors:
        err, cmd = errors[0]
        if err == "syntaxerror" and first_dict is not None:
            return "dict syntax << >>"
        if err == "limitcheck" and cmd == "--nostringval--":
            return "scanner: procedure longer than the operand stack"
        if err == "undefined" and cmd in psscan.NAME_FEATURE:
            return psscan.NAME_FEATURE[cmd]
        if err == "dictfull":
            return "dictionaries that grow"
        if cmd in ("image", "imagemask", "colorimage") and "dictionary images" in needs:
            return "dictionary images"
        if "Type 42 fonts" in needs and (cmd in ("definefont", ".buildfont") or cmd == "TrueDict"):
            return "Type 42 fonts"
        return "other: %s in %s" % (err, cmd)
    if pages < entry.pages:
        if re.search(rb"languagelevel[^\n]*\n?[^\n]*\d\s+lt", data) and re.search(rb"\bquit\b", data):
            return "languagelevel check (stops on Level 1)"
        if re.search(rb"/showpage\s*\{\s*\}\s*def", data):
            return "showpage is not an operator (bound, then redefined)"
        return "pages missing without an error"
    if pages > entry.pages and re.search(rb"/showpage[^\n]*\n?[^\n]*/operatortype", data):
        return "showpage is not an operator (wrapped only if it is one)"
    if " pt, " in first and "expected" in first and b"setpagedevice" in data:
        return "page size from setpagedevice"
    return None


def check_file(opts, entry):
    path = os.path.join(HERE, entry.file)
    with open(path, "rb") as f:
        data = f.read()
    shift = eps_wrapper(path, data)[1] if entry.file.endswith(".eps") else (0.0, 0.0)
    outdir = os.path.join(opts.keep, entry.file) if opts.keep else tempfile.mkdtemp(prefix="kr_doc_")
    if opts.keep:
        shutil.rmtree(outdir, ignore_errors=True)
        os.makedirs(outdir)
    status, out, err, timed_out = run_kr(opts, entry, outdir)
    errors = ERROR_LINE.findall(out)
    files = sorted(f for f in os.listdir(outdir) if f.startswith("page-") and f.endswith(".png"))
    res = {"file": entry.file, "producer": entry.producer, "expected": entry.status,
           "exit": status, "timeout": timed_out, "errors": errors, "pages": len(files),
           "expected_pages": entry.pages, "page_files": [os.path.join(outdir, f) for f in files],
           "page_info": [], "failures": []}
    fails = res["failures"]
    if timed_out:
        fails.append("no end within %d s" % opts.timeout)
    elif status != 0:
        fails.append("exit status %s" % status)
    if errors:
        fails.append("error %s in %s" % errors[0])
    if "Unexpected interpreter error" in out or "Unexpected interpreter error" in err:
        fails.append("unexpected interpreter error")
    # Never acceptable, whatever the file: a crash, a sanitizer's report, a hang.
    res["broken"] = timed_out or (status is not None and status < 0) or bool(SANITIZER.search(err))
    if res["broken"] and not timed_out:
        fails.insert(0, "kr crashed: %s" % (SANITIZER.search(err).group(0) if SANITIZER.search(err)
                                             else "signal %d" % -status))
    if len(files) != entry.pages:
        fails.append("%d pages of %d" % (len(files), entry.pages))
    per = manifest.page_checks(entry)
    for number, name in enumerate(files, 1):
        info = {"page": number}
        try:
            image = pngio.read_png(os.path.join(outdir, name))
        except (pngio.PngError, OSError) as e:
            fails.append("page %d unreadable: %s" % (number, e))
            res["page_info"].append(info)
            continue
        page = pagecheck.Page(image, image.dpi or opts.res)
        w, h = page.size_pt()
        info.update(size=[round(w), round(h)], ink=round(100 * page.coverage, 2),
                    bbox=[round(v, 3) for v in page.bbox_fraction() or []],
                    text_lines=page.text_lines(), checks=[])
        if entry.size != "-":
            ew, eh = manifest.SIZES[entry.size]
            if abs(w - ew) > 1.5 or abs(h - eh) > 1.5:
                fails.append("page %d is %dx%d pt, %s (%dx%d) expected" % (number, w, h, entry.size, ew, eh))
        for check in per.get(0, []) + per.get(number, []):
            ok, detail = manifest.run_check(check, page, data, shift)
            info["checks"].append([check, ok, detail])
            if not ok:
                fails.append("page %d: %s (%s)" % (number, check, detail))
        res["page_info"].append(info)
    missing = [k for k in per if k > len(files)]
    for k in missing:
        fails.append("page %d missing for its checks" % k)
    res["ok"] = not fails
    res["blocker"] = None if res["ok"] else (
        classify(entry, data, errors, len(files), status, timed_out, fails[0]) or "rendering: " + fails[0])
    if opts.static:
        first_dict, needs, filters = psscan.scan(data)
        res["static"] = {"first_dict_line": first_dict, "needs": needs, "filters": filters}
    if not opts.keep and not opts.sheet:
        shutil.rmtree(outdir, ignore_errors=True)
    res["outdir"] = outdir
    return res


def report(results, verbose):
    for r in results:
        mark = {(True, "pass"): "ok", (False, "pass"): "FAIL",
                (True, "xfail"): "XPASS", (False, "xfail"): "xfail"}[(r["ok"], r["expected"])]
        if r["broken"]:
            mark = "BROKE"
        err = "%s in %s" % r["errors"][0] if r["errors"] else "-"
        size = "x".join(str(v) for v in r["page_info"][0]["size"]) if r["page_info"] and "size" in r["page_info"][0] else "-"
        print("%-5s %-20s exit=%-4s pages=%d/%d size=%-7s error=%s" % (
            mark, r["file"], "T/O" if r["timeout"] else r["exit"], r["pages"], r["expected_pages"], size, err))
        if not r["ok"]:
            print("      first failure: %s  [blocked by: %s]" % (r["failures"][0], r["blocker"]))
        if verbose:
            for p in r["page_info"]:
                print("      page %d: %s" % (p["page"], json.dumps({k: v for k, v in p.items() if k != "page"})))
            for f in r["failures"][1:]:
                print("      also: %s" % f)
        if "static" in r:
            print("      names: %s%s" % (", ".join(r["static"]["needs"]) or "nothing beyond Level 1",
                                       "; filters " + " ".join(r["static"]["filters"]) if r["static"]["filters"] else ""))


def summary(results):
    blockers = {}
    for r in results:
        if not r["ok"]:
            blockers.setdefault(r["blocker"], []).append(r["file"])
    if blockers:
        print("\nWhat blocks the files that fail (first failure):")
        for b, files in sorted(blockers.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            print("  %2d  %-40s %s" % (len(files), b, " ".join(files)))
    if any("static" in r for r in results):
        needs = {}
        for r in results:
            for n in r.get("static", {}).get("needs", []):
                needs.setdefault(n, []).append(r["file"])
        print("\nFeatures beyond Level 1 that the files name (guarded uses included):")
        for n, files in sorted(needs.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            print("  %2d  %s" % (len(files), n))


def parse_args(argv):
    class Opts:
        kr = os.path.join(ROOT, "build", "kr")
        device, res, timeout, jobs = "pngmono", 100, 60, 4
        keep = sheet = json = None
        manifest = os.path.join(HERE, "manifest.txt")
        static = strict = verbose = probe = probe_later = False
        files = []
    o = Opts()
    i = 1
    valued = {"--kr": "kr", "--device": "device", "--res": "res", "--timeout": "timeout",
              "--jobs": "jobs", "--keep": "keep", "--sheet": "sheet", "--json": "json",
              "--manifest": "manifest"}
    while i < len(argv):
        a = argv[i]
        if a in valued:
            if i + 1 >= len(argv):
                raise SystemExit("%s needs a value" % a)
            v = argv[i + 1]
            setattr(o, valued[a], int(v) if valued[a] in ("res", "timeout", "jobs") else v)
            i += 2
            continue
        if a == "--static":
            o.static = True
        elif a == "--strict":
            o.strict = True
        elif a == "--probe":
            o.probe = True
        elif a == "--probe-later":
            o.probe = o.probe_later = True
        elif a == "-v":
            o.verbose = True
        elif a in ("-h", "--help"):
            print(__doc__)
            raise SystemExit(0)
        elif a.startswith("-"):
            raise SystemExit("unknown option %s" % a)
        else:
            o.files.append(os.path.basename(a))
        i += 1
    if o.device not in ("pngmono", "pnggray"):
        raise SystemExit("--device must be pngmono or pnggray")
    return o


def main(argv):
    opts = parse_args(argv)
    opts.kr = os.path.abspath(opts.kr)
    if not os.access(opts.kr, os.X_OK):
        print("kr not found at %s (give --kr)" % opts.kr, file=sys.stderr)
        return 2
    entries = manifest.read_manifest(opts.manifest)
    if opts.files:
        known = {e.file for e in entries}
        for f in opts.files:
            if f not in known:
                print("not in the manifest: %s" % f, file=sys.stderr)
                return 2
        entries = [e for e in entries if e.file in opts.files]
    if opts.sheet and not opts.keep:
        opts.keep = tempfile.mkdtemp(prefix="kr_corpus_pages_")
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        results = list(pool.map(lambda e: check_file(opts, e), entries))
    report(results, opts.verbose)
    summary(results)
    if opts.json:
        with open(opts.json, "w") as f:
            json.dump(results, f, indent=1)
    if opts.sheet:
        import contact_sheet
        items = []
        for r in results:
            for n in range(1, max(r["pages"], r["expected_pages"]) + 1):
                png = r["page_files"][n - 1] if n <= r["pages"] else None
                items.append(("%s %d" % (r["file"], n), png))
        contact_sheet.make_sheet(items, opts.sheet)
        print("\ncontact sheet: %s" % opts.sheet)
    failed = [r for r in results if (r["expected"] == "pass" and not r["ok"]) or r["broken"]]
    xpass = [r for r in results if r["expected"] == "xfail" and r["ok"]]
    passed = sum(1 for r in results if r["ok"])
    print("\n%d files: %d pass, %d fail (%d expected to fail, %d of those now pass)" % (
        len(results), passed, len(results) - passed,
        sum(1 for r in results if r["expected"] == "xfail"), len(xpass)))
    if xpass:
        print("now passing, mark them pass in manifest.txt: " + " ".join(r["file"] for r in xpass))
    if failed:
        print("FAILED (expected to pass, or kr crashed or hung): " + " ".join(r["file"] for r in failed))
    return 1 if failed or (opts.strict and xpass) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
