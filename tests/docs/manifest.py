"""The manifest of the corpus of real documents and the checks it names.

manifest.txt has one line per file, its fields separated by "|" (see the
comments at its head); read_manifest() turns it into Entry records, and
run_check() applies one of an entry's checks to a rendered page
(pagecheck.Page)."""
import re

SIZES = {"letter": (612, 792), "a4": (595, 842), "legal": (612, 1008), "a5": (420, 595)}
BBOX = re.compile(rb"^%%BoundingBox:\s*(-?[\d.]+)\s+(-?[\d.]+)\s+(-?[\d.]+)\s+(-?[\d.]+)", re.M)


class Entry:
    """One line of the manifest."""

    def __init__(self, fields, line):
        if len(fields) != 8:
            raise ValueError("manifest line %d: 8 fields expected, %d found" % (line, len(fields)))
        (self.file, self.producer, pages, self.size, self.status, run, checks,
         self.shows) = fields
        self.pages = int(pages)
        if self.size != "-" and self.size not in SIZES:
            raise ValueError("manifest line %d: unknown size %s" % (line, self.size))
        if self.status not in ("pass", "xfail"):
            raise ValueError("manifest line %d: status must be pass or xfail" % line)
        self.run = [] if run == "-" else run.split()
        self.checks = [] if checks == "-" else checks.split()
        for c in self.run:
            if not c.startswith(("paper=", "level=")):
                raise ValueError("manifest line %d: unknown run option %s" % (line, c))


def read_manifest(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            entries.append(Entry([x.strip() for x in line.split("|")], n))
    return entries


def page_bbox_region(data, page, shift):
    """The file's declared bounding box as a region of the page, widened by
    6 points, or None when the file declares none."""
    m = BBOX.search(data)
    if not m:
        return None
    llx, lly, urx, ury = (float(m.group(i)) for i in range(1, 5))
    llx, urx = llx + shift[0] - 6, urx + shift[0] + 6
    lly, ury = lly + shift[1] - 6, ury + shift[1] + 6
    w, h = page.size_pt()
    return (llx / w, 1 - ury / h, urx / w, 1 - lly / h)


def parse_region(text):
    parts = [float(x) for x in text.split(",")]
    if len(parts) != 4:
        raise ValueError("a region needs four numbers: %s" % text)
    return tuple(parts)


def run_check(check, page, data, shift):
    """One check of the manifest on one page: (ok, detail)."""
    name, _, arg = check.partition("=")
    if name == "ink":
        return page.bbox() is not None, "ink %.2f%%" % (100 * page.coverage)
    if name in ("text", "vtext"):
        want = int(arg) if arg else 1
        got = page.text_lines(down=name == "vtext")
        return got >= want, "%d %slines, %d wanted" % (got, "text " if name == "text" else "upright text ", want)
    if name == "textin":
        # textin=x0,y0,x1,y1[,n]: n lines of text (1 by default) in the region
        parts = arg.split(",")
        region, want = parse_region(",".join(parts[:4])), int(parts[4]) if len(parts) > 4 else 1
        got = page.text_lines(region)
        return got >= want, "%d text lines in %s, %d wanted" % (got, ",".join(parts[:4]), want)
    if name == "at":
        return page.ink_in(parse_region(arg)), "ink in %s" % arg
    if name == "within":
        outside = page.ink_outside(parse_region(arg))
        return outside == 0, "%d ink pixels outside %s" % (outside, arg)
    if name == "bbox":
        region = page_bbox_region(data, page, shift)
        if region is None:
            return False, "the file declares no bounding box"
        outside = page.ink_outside(region)
        return outside == 0, "%d ink pixels outside the declared bounding box" % outside
    raise ValueError("unknown check %s" % check)


def page_checks(entry):
    """The checks of each page: {page number or 0 for all: [checks]}."""
    per = {}
    for c in entry.checks:
        m = re.match(r"p(\d+):(.*)$", c)
        key, check = (int(m.group(1)), m.group(2)) if m else (0, c)
        per.setdefault(key, []).append(check)
    return per
