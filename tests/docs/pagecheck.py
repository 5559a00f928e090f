"""Simple checks on a rendered page: where the ink is, and whether there
are lines of text.

A page is reduced to rows of 0 (paper) and 1 (ink, darker than mid grey).
The ink's bounding box and coverage come straight from those rows.  A
line of text is recognised by its rhythm: a run of consecutive rows each
crossing many ink edges (letters and the gaps between them), as tall as a
line of type (3 to 40 points).  Rules and frames cross few edges per row;
pictures and halftones form runs taller than a line, so neither counts,
although the ruled lines of a table or the grid of a plot can merge with
the text beside them: the counts are lower bounds, for lenient checks.
Lines running up or down the page (a landscape sheet printed on portrait
paper) are found the same way in the columns, when asked for: counted down
a page of ordinary text, the letters themselves would pass for lines."""

DARK = bytes(1 if v < 128 else 0 for v in range(256))
MIN_EDGES = 6  # ink edges a row of text crosses at the least, beyond the rules


class Page:
    """The ink of one page: width and height in pixels, the resolution,
    and per row the 0/1 bytes and the first and last inked column."""

    def __init__(self, image, dpi):
        self.width, self.height, self.dpi = image.width, image.height, dpi
        self.rows = [r.translate(DARK) for r in image.rows]
        self.extent = []
        ink = 0
        for r in self.rows:
            n = r.count(1)
            ink += n
            self.extent.append((r.find(1), r.rfind(1)) if n else None)
        self.coverage = ink / float(max(1, self.width * self.height))
        self._columns = None  # the rows transposed, made when first needed

    def size_pt(self):
        return (self.width * 72.0 / self.dpi, self.height * 72.0 / self.dpi)

    def bbox(self):
        """The ink's bounding box in pixels (left, top, right, bottom), or
        None on a blank page."""
        inked = [(y, e) for y, e in enumerate(self.extent) if e]
        if not inked:
            return None
        return (min(e[0] for _, e in inked), inked[0][0],
                max(e[1] for _, e in inked), inked[-1][0])

    def bbox_fraction(self):
        b = self.bbox()
        if b is None:
            return None
        return (b[0] / self.width, b[1] / self.height,
                (b[2] + 1) / self.width, (b[3] + 1) / self.height)

    def _pixels(self, region):
        """A region given in fractions of the page (x0, y0, x1, y1, from the
        top left corner) in pixels, clamped to the page."""
        x0, y0, x1, y1 = region
        return (max(0, int(x0 * self.width)), max(0, int(y0 * self.height)),
                min(self.width, int(x1 * self.width + 0.999)),
                min(self.height, int(y1 * self.height + 0.999)))

    def ink_in(self, region):
        """Whether any ink lies inside the region."""
        x0, y0, x1, y1 = self._pixels(region)
        return any(self.extent[y] and self.rows[y].find(1, x0, x1) >= 0 for y in range(y0, y1))

    def ink_outside(self, region):
        """The number of inked pixels outside the region."""
        x0, y0, x1, y1 = self._pixels(region)
        count = 0
        for y, r in enumerate(self.rows):
            if not self.extent[y]:
                continue
            if y < y0 or y >= y1:
                count += r.count(1)
            else:
                count += r.count(1, 0, x0) + r.count(1, x1)
        return count

    def text_lines(self, region=(0.0, 0.0, 1.0, 1.0), down=False):
        """The number of lines of text found inside the region, running
        across the page, or up or down it."""
        x0, y0, x1, y1 = self._pixels(region)
        if not down:
            return _count_lines([r[x0:x1] if e else None
                                 for r, e in zip(self.rows[y0:y1], self.extent[y0:y1])], self.dpi)
        if self._columns is None:
            self._columns = [bytes(c) for c in zip(*self.rows)]
        return _count_lines([c[y0:y1] if 1 in c[y0:y1] else None for c in self._columns[x0:x1]], self.dpi)


def _count_lines(rows, dpi):
    """Counts the runs of busy rows as tall as a line of type; rows are 0/1
    bytes, or None for a row without ink.  Edges that a quarter of the rows
    or more cross (the frames and rules running along the lines) are not
    counted as text."""
    low, high = 3 * dpi / 72.0, 40 * dpi / 72.0
    edges = []
    for r in rows:
        if r is None:
            edges.append(0)
        else:
            v = int.from_bytes(r, "big")
            edges.append(bin(v ^ (v >> 8)).count("1"))
    if not edges:
        return 0
    busy_at = sorted(edges)[len(edges) // 4] + MIN_EDGES
    lines, run = 0, 0
    for e in edges + [0]:
        if e >= busy_at:
            run += 1
            continue
        if low <= run <= high:
            lines += 1
        run = 0
    return lines
