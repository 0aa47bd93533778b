#!/usr/bin/python3
"""python_bench.py SITE [RUNS [FOLDER]]: the Python module against Pillow on the same frames, side
by side.

Ten frames made from the pictures in FOLDER (default: samples/, the program's five synthetic
sample pictures; each picture, then each mirrored, until there are ten, at 640 x 480), written
as one animation by Pillow's GIF writer (its default quantiser, as `save_all=True` uses it) and by
animora.write (standard and best). Prints each writer's time (the least of RUNS runs, default 3,
in milliseconds of wall time), its file size, and the PSNR of the frames as Pillow decodes them
against the source frames, with the ratios to Pillow. SITE is the folder holding the installed
module (for example build/tests/install/work/prefix/lib/python3.11/site-packages after ./test)."""
import glob
import math
import os
import sys
import tempfile
import time

sys.path.insert(0, sys.argv[1])
import animora  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SAMPLES = sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")


def frames():
    pictures = []
    for path in sorted(glob.glob(os.path.join(SAMPLES, "*.*"))):
        try:
            pictures.append(Image.open(path).convert("RGB").resize((640, 480), Image.LANCZOS))
        except OSError:
            pass  # not a picture Pillow reads (a script, a 12-bit JPEG)
    while len(pictures) < 10:
        pictures += [p.transpose(Image.FLIP_LEFT_RIGHT) for p in pictures]
    return pictures[:10]


def psnr(path, sources):
    total = 0.0
    with Image.open(path) as gif:
        for n, source in enumerate(sources):
            gif.seek(n)
            shown = np.asarray(gif.convert("RGB"), dtype=np.float64)
            total += ((shown - np.asarray(source, dtype=np.float64)) ** 2).mean()
    mse = total / len(sources)
    return 10 * math.log10(255 * 255 / mse)


def timed(write):
    best = math.inf
    for _ in range(RUNS):
        start = time.perf_counter()
        write()
        best = min(best, time.perf_counter() - start)
    return best * 1000


def main():
    sources = frames()
    arrays = [np.asarray(f) for f in sources]
    folder = tempfile.mkdtemp()
    writers = {
        "Pillow": lambda out: sources[0].save(out, save_all=True, append_images=sources[1:], duration=100, loop=0),
        "animora standard": lambda out: animora.write(out, arrays, 100, quality="standard"),
        "animora best": lambda out: animora.write(out, arrays, 100, quality="best"),
    }
    rows = []
    for name, write in writers.items():
        out = os.path.join(folder, name.replace(" ", "-") + ".gif")
        ms = timed(lambda: write(out))
        rows.append((name, ms, os.path.getsize(out), psnr(out, sources)))
    base = rows[0]
    print(f"{len(sources)} frames of 640 x 480, animora {animora.__version__}, least of {RUNS} runs")
    print(f"{'writer':18} {'ms':>8} {'bytes':>10} {'PSNR dB':>8} {'time/Pillow':>12} {'size/Pillow':>12}")
    for name, ms, size, quality in rows:
        print(f"{name:18} {ms:8.0f} {size:10d} {quality:8.2f} {ms / base[1]:12.2f} {size / base[2]:12.2f}")


main()
