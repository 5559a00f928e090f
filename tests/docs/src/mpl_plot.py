#!/usr/bin/python3
"""Draws a matplotlib figure into a PostScript, EPS or PDF file.

Usage: mpl_plot.py OUT KIND [--fonttype 3|42] [--paper letter|a4]
KIND is "lines" (curves, markers, a legend, mathtext, a filled band) or
"image" (an image with a colour bar and a contour plot beside it)."""
import sys

import matplotlib

matplotlib.use("Agg")  # the ps and pdf backends are chosen by the file name
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def lines(fig):
    ax = fig.add_subplot(1, 1, 1)
    x = np.linspace(0, 4 * np.pi, 200)
    ax.plot(x, np.sin(x), "-", lw=2, label=r"$\sin x$")
    ax.plot(x, np.cos(x), "--", lw=1.5, label=r"$\cos x$")
    ax.plot(x[::10], np.sin(x[::10]) * np.cos(x[::10]), "o", ms=5, label=r"$\sin x \cos x$")
    ax.fill_between(x, -0.2, 0.2, color="0.8", label="band")
    ax.set_xlabel("x (radians)")
    ax.set_ylabel("value")
    ax.set_title("Trigonometric functions")
    ax.grid(True, ls=":")
    ax.legend(loc="lower left")
    ax.annotate("maximum", xy=(np.pi / 2, 1), xytext=(3, 1.3),
                arrowprops=dict(arrowstyle="->"))
    ax.set_ylim(-1.5, 1.6)


def image(fig):
    y, x = np.mgrid[-2:2:48j, -3:3:64j]
    z = np.exp(-(x ** 2 + y ** 2)) * np.cos(3 * x) + 0.1 * y
    ax1 = fig.add_subplot(1, 2, 1)
    im = ax1.imshow(z, cmap="viridis", origin="lower", extent=(-3, 3, -2, 2),
                    interpolation="nearest")
    fig.colorbar(im, ax=ax1, shrink=0.6)
    ax1.set_title("imshow")
    ax2 = fig.add_subplot(1, 2, 2)
    cs = ax2.contour(x, y, z, levels=8, colors="k", linewidths=0.8)
    ax2.clabel(cs, fontsize=7)
    ax2.set_title("contour")
    ax2.set_aspect("equal")


def main(argv):
    out, kind = argv[1], argv[2]
    if "--fonttype" in argv:
        t = int(argv[argv.index("--fonttype") + 1])
        matplotlib.rcParams["ps.fonttype"] = t
        matplotlib.rcParams["pdf.fonttype"] = t
    paper = argv[argv.index("--paper") + 1] if "--paper" in argv else "letter"
    matplotlib.rcParams["ps.papersize"] = paper
    fig = plt.figure(figsize=(7, 4.5) if kind == "image" else (6, 4.5))
    {"lines": lines, "image": image}[kind](fig)
    # A low resolution keeps the resampled images small.
    fig.savefig(out, dpi=50, metadata={"CreationDate": None} if not out.endswith(".pdf") else None)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
