#!/usr/bin/python3
"""Best path against gifski at quality 90, kind by kind and size by size, for quality_bench.sh.

Argument: the results file quality_bench.sh writes (set, size, tool, time, bytes, PSNR, SSIM,
ssimulacra2, butteraugli, shimmer, bytes/gifski, time/gifski, tab-separated). Prints the
differences and marks each goal met (+) or not (-): ssimulacra2 at least gifski's, butteraugli
at most, still-area shimmer at most, size at most, time at most half.
"""
import sys


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def main(path):
    rows = {}
    for line in open(path):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 12:
            rows[(f[0], f[1], f[2])] = f
    print("%-9s %-9s %8s %8s %8s %7s %7s  goals (ssim2 butter shimmer size time)" %
          ("set", "size", "d_ssim2", "d_butter", "d_shim", "bytes", "time"))
    met = total = 0
    for (kind, size, tool), best in rows.items():
        gifski = rows.get((kind, size, "gifski"))
        if tool != "best" or gifski is None:
            continue
        marks = []
        cells = []
        for column, better in ((7, 1), (8, -1), (9, -1)):
            b, g = number(best[column]), number(gifski[column])
            if b is None or g is None:
                cells.append("-")
                marks.append(" ")
                continue
            cells.append("%+.3f" % (b - g))
            marks.append("+" if (b - g) * better >= 0 else "-")
        bytesRatio, timeRatio = number(best[10]), number(best[11])
        marks.append("+" if bytesRatio is not None and bytesRatio <= 1.0 else "-")
        marks.append("+" if timeRatio is not None and timeRatio <= 0.5 else "-")
        met += marks.count("+")
        total += sum(1 for m in marks if m != " ")
        print("%-9s %-9s %8s %8s %8s %7s %7s  %s" % (kind, size, cells[0], cells[1], cells[2], best[10], best[11],
                                                  " ".join(marks)))
    print("goals met: %d of %d" % (met, total))


if __name__ == "__main__":
    main(sys.argv[1])
