#!/usr/bin/python3
"""Still-area shimmer of an animation for quality_bench.sh.

Arguments: pairs of PPM files, output then reference, frame by frame (as bench_metrics takes them). Prints the share (in %)
of the output's pixels that change between consecutive frames where the reference does not
change within 4 pixels: what a viewer sees crawl in a part of the picture that stands still.
"""
import sys

import numpy as np
from PIL import Image

REACH = 4  # pixels around a change of the reference that may change with it


def grown(mask):
    """The mask grown by REACH pixels in each direction (a square neighbourhood)."""
    out = mask.copy()
    for dy in range(-REACH, REACH + 1):
        for dx in range(-REACH, REACH + 1):
            shifted = np.zeros_like(mask)
            h, w = mask.shape
            shifted[max(dy, 0):h + min(dy, 0), max(dx, 0):w + min(dx, 0)] = \
                mask[max(-dy, 0):h + min(-dy, 0), max(-dx, 0):w + min(-dx, 0)]
            out |= shifted
    return out


def main(paths):
    frames = [(np.asarray(Image.open(paths[i]).convert("RGB")), np.asarray(Image.open(paths[i + 1]).convert("RGB")))
              for i in range(0, len(paths) - 1, 2)]
    still_pixels = changed = 0
    for (out0, ref0), (out1, ref1) in zip(frames, frames[1:]):
        still = ~grown(np.any(ref0 != ref1, axis=-1))
        still_pixels += int(still.sum())
        changed += int((np.any(out0 != out1, axis=-1) & still).sum())
    print("%.3f" % (100.0 * changed / still_pixels) if still_pixels else "-")


if __name__ == "__main__":
    main(sys.argv[1:])
