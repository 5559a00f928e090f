#!/usr/bin/env python3
"""Counts the pages of a DSC-conforming PostScript file."""
import re
import sys

PAGE = re.compile(rb"^%%Page:\s+(\S+)\s+(\d+)")


def count_pages(path):
    """Returns the page labels found in the file, in order."""
    labels = []
    with open(path, "rb") as f:
        for line in f:
            m = PAGE.match(line)
            if m:
                labels.append(m.group(1).decode("latin-1"))
    return labels


def main(argv):
    if len(argv) < 2:
        print("usage: pages.py FILE...", file=sys.stderr)
        return 2
    for name in argv[1:]:
        labels = count_pages(name)
        print(f"{name}: {len(labels)} pages ({', '.join(labels)})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
