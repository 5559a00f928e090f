"""A static look at a PostScript file: which language features beyond
Level 1 its text names, and where the first Level 2 token is.

This is a rough scanner, not an interpreter: it skips comments, strings,
hex strings and ASCII85 strings and reports the executable names, the
literal names and the "<<", ">>" tokens it meets.  Data that a program
reads from its own file (images, encrypted fonts) is scanned as text too;
it is hex or ASCII85 in the files of the corpus, so it yields only
harmless tokens."""
import re

# Operators and names beyond Level 1, grouped by the feature that provides
# them.  The first groups are the ones being built now; the rest belong to
# later work.
FEATURES = [
    ("dict syntax << >>", []),
    ("setpagedevice", ["setpagedevice", "currentpagedevice"]),
    ("VM: setglobal/gcheck", ["setglobal", "currentglobal", "gcheck", "GlobalFontDirectory",
                              "SharedFontDirectory", "setshared", "currentshared", "shareddict"]),
    ("level/product info", ["languagelevel", "revision", "product", "realtime", "serialnumber"]),
    ("rectfill/rectstroke/rectclip", ["rectfill", "rectstroke", "rectclip"]),
    ("selectfont", ["selectfont"]),
    ("xshow/yshow/xyshow", ["xshow", "yshow", "xyshow"]),
    ("cshow/glyphshow", ["cshow", "glyphshow"]),
    ("setcachedevice2", ["setcachedevice2"]),
    ("undefinefont/findencoding", ["undefinefont", "findencoding"]),
    ("resources", ["findresource", "defineresource", "undefineresource", "resourcestatus",
                   "resourceforall"]),
    ("filter", ["filter"]),
    # Later work.
    ("colour spaces (setcolorspace/setcolor)", ["setcolorspace", "setcolor", "currentcolor",
                                               "currentcolorspace"]),
    ("setcmykcolor", ["setcmykcolor", "currentcmykcolor"]),
    ("patterns", ["makepattern", "setpattern"]),
    ("shfill (smooth shading)", ["shfill"]),
    ("forms", ["execform"]),
    ("user paths", ["ufill", "ueofill", "ustroke", "uappend", "upath", "setbbox", "ucache",
                    "ustrokepath", "inufill", "inueofill", "inustroke"]),
    ("gstate objects", ["gstate", "setgstate", "currentgstate"]),
    ("stroke adjust/overprint", ["setstrokeadjust", "currentstrokeadjust", "setoverprint",
                                 "currentoverprint"]),
    ("user/system/device params", ["setuserparams", "currentuserparams", "setsystemparams",
                                   "currentsystemparams", "setdevparams", "currentdevparams",
                                   "setvmthreshold", "vmreclaim", "setucacheparams"]),
    ("halftone dicts/colour rendering", ["sethalftone", "currenthalftone", "setcolorrendering",
                                         "currentcolorrendering", "findcolorrendering",
                                         "setcolorscreen", "setblackgeneration",
                                         "setundercolorremoval"]),
    ("insideness tests", ["infill", "ineofill", "instroke"]),
    ("clipsave/cliprestore", ["clipsave", "cliprestore"]),
    ("internaldict", ["internaldict"]),
    ("job control", ["startjob", "exitserver"]),
    ("pdfmark", ["pdfmark"]),
]

NAME_FEATURE = {n: f for f, names in FEATURES for n in names}

# Literal keys that show a dictionary-based Level 2 or 3 construct.
KEY_FEATURES = {
    "ImageType": "dictionary images",
    "PatternType": "patterns",
    "ShadingType": "shfill (smooth shading)",
    "FunctionType": "functions (shading)",
    "HalftoneType": "halftone dicts/colour rendering",
    "CIDFontType": "CID fonts",
}

_DELIM = b"()<>[]{}/%"
_WS = b" \t\r\n\f\x00"
_NAME_END = re.compile(rb"[\s()<>\[\]{}/%]")


def tokens(data):
    """Yields (kind, text, line, offset) for the names and << >> tokens of
    data: kind is "name" (executable), "lit" (/name), "dict" (<< or >>)."""
    i, n, line = 0, len(data), 1
    while i < n:
        c = data[i]
        if c == 0x0A:
            line += 1
            i += 1
        elif c in _WS:
            i += 1
        elif c == 0x25:  # % comment
            j = data.find(b"\n", i)
            i = n if j < 0 else j
        elif c == 0x28:  # ( string )
            depth, i = 1, i + 1
            while i < n and depth:
                d = data[i]
                if d == 0x5C:
                    i += 1
                elif d == 0x28:
                    depth += 1
                elif d == 0x29:
                    depth -= 1
                elif d == 0x0A:
                    line += 1
                i += 1
        elif c == 0x3C:  # <
            if data[i + 1:i + 2] == b"<":
                yield ("dict", "<<", line, i)
                i += 2
            elif data[i + 1:i + 2] == b"~":
                j = data.find(b"~>", i)
                j = n if j < 0 else j + 2
                line += data.count(b"\n", i, j)
                i = j
            else:
                j = data.find(b">", i)
                j = n if j < 0 else j + 1
                line += data.count(b"\n", i, j)
                i = j
        elif c == 0x3E:
            if data[i + 1:i + 2] == b">":
                yield ("dict", ">>", line, i)
                i += 2
            else:
                i += 1
        elif c in b"[]{})":
            i += 1
        else:
            lit = c == 0x2F
            start = i + 1 if lit else i
            if lit and data[start:start + 1] == b"/":
                start += 1
            m = _NAME_END.search(data, start)
            j = n if m is None else m.start()
            if j == start and not lit:
                j += 1
            text = data[start:j].decode("latin-1")
            if text and not _is_number(text):
                yield ("lit" if lit else "name", text, line, i)
            i = j


_NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$|^\d+#[0-9a-zA-Z]+$")


def _is_number(text):
    return bool(_NUMBER.match(text))


def scan(data):
    """Returns (first_dict_line, needs, filters): the line of the first << or
    >> token (None if none), a sorted list of the features beyond Level 1
    that the text names, and the filter names it mentions."""
    first_dict = None
    needs = set()
    filters = set()
    for kind, text, line, _ in tokens(data):
        if kind == "dict":
            if first_dict is None:
                first_dict = line
            needs.add("dict syntax << >>")
        elif kind == "name":
            f = NAME_FEATURE.get(text)
            if f:
                needs.add(f)
        else:
            if text in KEY_FEATURES:
                needs.add(KEY_FEATURES[text])
            if len(text) > 6 and text.endswith(("Decode", "Encode")) and text[0].isupper():
                filters.add(text)
    if re.search(rb"/FontType\s+42\b", data):
        needs.add("Type 42 fonts")
    if re.search(rb"/CIDFontType\b|/CIDInit\b", data):
        needs.add("CID fonts")
    return first_dict, sorted(needs), sorted(filters)


def without_dict_syntax(data):
    """The text with every << token made "mark" and every >> token
    "kr_probe_dtm" (a procedure of the probe prelude), for measuring what
    a file needs beyond them."""
    out, last = [], 0
    for kind, text, _line, offset in tokens(data):
        if kind == "dict":
            out.append(data[last:offset])
            out.append(b" mark " if text == "<<" else b" kr_probe_dtm ")
            last = offset + 2
    out.append(data[last:])
    return b"".join(out)
