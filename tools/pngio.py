"""Reading and writing PNG files with the Python standard library only.

read_png() decodes the PNG files kr writes (and most others: grey, grey
with alpha, RGB, RGBA and palette images of any bit depth, not interlaced)
into rows of 8-bit grey values.  write_grey_png() writes an 8-bit grey
image.  Both are for the test and inspection scripts: small pages, no
speed records, no dependencies.

Unfiltering is done on whole rows as big integers where the filter allows
it ("None" and "Up", the one kr uses, are byte-wise additions without
carries), and byte by byte for the others."""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class PngError(Exception):
    pass


def _chunks(data):
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file")
    pos = len(SIGNATURE)
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise PngError("truncated chunk %r" % kind)
        yield kind, body
        pos += 12 + length
        if kind == b"IEND":
            return
    raise PngError("no IEND chunk")


def _add_bytes(a, b, n):
    """Byte-wise (a + b) mod 256 of two n-byte strings, without carries
    between bytes."""
    x = int.from_bytes(a, "big")
    y = int.from_bytes(b, "big")
    low = int.from_bytes(b"\x7f" * n, "big")
    high = int.from_bytes(b"\x80" * n, "big")
    s = ((x & low) + (y & low)) ^ ((x ^ y) & high)
    return s.to_bytes(n, "big")


def _unfilter(raw, height, stride, bpp):
    rows = []
    prior = bytes(stride)
    pos = 0
    for _ in range(height):
        if pos + 1 + stride > len(raw):
            raise PngError("image data too short")
        kind = raw[pos]
        line = raw[pos + 1:pos + 1 + stride]
        pos += 1 + stride
        if kind == 0:
            cur = bytes(line)
        elif kind == 2:
            cur = _add_bytes(line, prior, stride)
        elif kind in (1, 3, 4):
            cur = bytearray(line)
            for i in range(stride):
                a = cur[i - bpp] if i >= bpp else 0
                b = prior[i]
                if kind == 1:
                    pred = a
                elif kind == 3:
                    pred = (a + b) >> 1
                else:
                    c = prior[i - bpp] if i >= bpp else 0
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                cur[i] = (cur[i] + pred) & 0xFF
            cur = bytes(cur)
        else:
            raise PngError("bad filter type %d" % kind)
        rows.append(cur)
        prior = cur
    return rows


# 1-bit row bytes expanded to one byte per pixel, 0 (black) or 255 (white).
_EXPAND1 = [bytes(255 if (b >> (7 - k)) & 1 else 0 for k in range(8)) for b in range(256)]


def _to_grey(row, width, colour_type, depth, palette):
    if depth == 1 and colour_type == 0:
        return b"".join(_EXPAND1[b] for b in row)[:width]
    if depth == 8 and colour_type == 0:
        return row
    samples = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    values = []
    if depth < 8:
        mask = (1 << depth) - 1
        for b in row:
            for shift in range(8 - depth, -1, -depth):
                values.append((b >> shift) & mask)
        values = values[:width * samples]
    elif depth == 8:
        values = row
    else:
        values = [row[i] for i in range(0, len(row), 2)]  # high byte of 16
    out = bytearray(width)
    if colour_type == 3:
        for x in range(width):
            out[x] = palette[values[x]] if values[x] < len(palette) else 0
        return bytes(out)
    scale = 255 // ((1 << depth) - 1) if depth < 8 else 1
    for x in range(width):
        if samples >= 3:
            i = x * samples
            r, g, b = values[i], values[i + 1], values[i + 2]
            out[x] = (r * 299 + g * 587 + b * 114) // 1000
        else:
            out[x] = values[x * samples] * scale
    return bytes(out)


class Image:
    """An 8-bit grey image: width, height, rows (bytes), and the resolution
    in dots per inch when the file records one (else None)."""

    def __init__(self, width, height, rows, dpi=None):
        self.width, self.height, self.rows, self.dpi = width, height, rows, dpi


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    ihdr = None
    palette = []
    idat = []
    dpi = None
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [(body[i] * 299 + body[i + 1] * 587 + body[i + 2] * 114) // 1000
                       for i in range(0, len(body) - 2, 3)]
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"pHYs" and len(body) == 9 and body[8] == 1:
            ppm_x = struct.unpack(">I", body[:4])[0]
            dpi = round(ppm_x * 0.0254)
    if ihdr is None:
        raise PngError("no IHDR chunk")
    width, height, depth, colour_type, _comp, _filt, interlace = ihdr
    if interlace:
        raise PngError("interlaced PNG files are not read")
    if colour_type not in (0, 2, 3, 4, 6):
        raise PngError("bad colour type %d" % colour_type)
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as e:
        raise PngError("bad image data: %s" % e)
    samples = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    bits = samples * depth
    stride = (width * bits + 7) // 8
    bpp = max(1, bits // 8)
    rows = _unfilter(raw, height, stride, bpp)
    grey = [_to_grey(r, width, colour_type, depth, palette) for r in rows]
    return Image(width, height, grey, dpi)


def write_grey_png(path, width, height, rows):
    """Writes 8-bit grey rows (each `width` bytes) as a PNG file."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    with open(path, "wb") as f:
        f.write(SIGNATURE)
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))
