#!/usr/bin/python3
"""python_test.py SITE VERSION: the installed Python module (in the folder SITE) reads and writes
GIFs, checked with Pillow: frames, delays, loop count, size, colours and transparency."""
import os
import sys
import tempfile

sys.path.insert(0, sys.argv[1])
import animora  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402


def gradient(height, width, blue):
    frame = np.zeros((height, width, 3), np.uint8)
    frame[..., 0] = np.linspace(0, 255, width, dtype=np.uint8)[None, :]
    frame[..., 1] = np.linspace(0, 255, height, dtype=np.uint8)[:, None]
    frame[..., 2] = blue
    return frame


def main():
    assert animora.__version__ == sys.argv[2], (animora.__version__, sys.argv[2])
    folder = tempfile.mkdtemp()
    out = os.path.join(folder, "out.gif")

    # Three frames: RGB, RGBA with a transparent hole, and a smaller one that is stretched.
    first = gradient(30, 40, 0)
    second = np.dstack([gradient(30, 40, 128), np.full((30, 40), 255, np.uint8)])
    second[10:20, 10:20, 3] = 0
    third = gradient(15, 20, 255)
    for quality, loop in (("best", 0), ("standard", None), ("standard", 3)):
        written = animora.write(out, [first, second, third], [100, 250, 40], quality=quality, loop=loop)
        assert written == 3, written
        with Image.open(out) as gif:
            assert gif.size == (40, 30), gif.size
            assert gif.n_frames == 3, gif.n_frames
            assert gif.info.get("loop") == loop, (quality, gif.info)
            durations = []
            for n in range(3):
                gif.seek(n)
                durations.append(gif.info["duration"])
            assert durations == [100, 250, 40], durations
            gif.seek(0)
            shown = np.asarray(gif.convert("RGB"), dtype=np.int32)
            assert np.abs(shown - first).mean() < 6, (quality, np.abs(shown - first).mean())

        # Our reader gives the same file back as arrays: straight alpha, the hole transparent.
        frames = animora.read(out)
        assert [delay for _, delay in frames] == [100, 250, 40]
        assert all(f.shape == (30, 40, 4) and f.dtype == np.uint8 for f, _ in frames)
        hole = frames[1][0][10:20, 10:20, 3]
        assert (hole == 0).all(), hole
        assert (frames[1][0][:10, :, 3] == 255).all()
        assert np.abs(frames[1][0][:10, :, :3].astype(np.int32) - second[:10, :, :3]).mean() < 6

    # A level of the quality scale: 100 writes the bytes of "best", a lower one a smaller file that
    # still reads in Pillow; lossy makes the standard quality's file smaller too.
    big = np.dstack([np.random.default_rng(7).integers(0, 256, (60, 80), dtype=np.uint8)] * 3)
    sizes = {}
    for name, arguments in (("best", {"quality": "best"}), ("100", {"quality": 100}), ("40", {"quality": 40}),
                            ("standard", {"quality": "standard"}),
                            ("standard lossy", {"quality": "standard", "lossy": 80})):
        animora.write(out, [big, gradient(60, 80, 50)], 100, **arguments)
        with open(out, "rb") as f:
            sizes[name] = f.read()
        with Image.open(out) as gif:
            assert gif.n_frames == 2 and gif.size == (80, 60), (name, gif.n_frames, gif.size)
    assert sizes["100"] == sizes["best"]
    assert len(sizes["40"]) < len(sizes["best"]), {k: len(v) for k, v in sizes.items()}
    assert len(sizes["standard lossy"]) < len(sizes["standard"]), {k: len(v) for k, v in sizes.items()}

    # The size given, and one delay for every frame.
    animora.write(out, [first, first], 70, width=20, height=10)
    with Image.open(out) as gif:
        assert gif.size == (20, 10), gif.size
        assert gif.info["duration"] == 70, gif.info

    # Failures: the library's message as animora.Error, wrong arguments as ValueError.
    for call, kind, text in (
        (lambda: animora.read(os.path.join(folder, "missing.gif")), animora.Error, "Cannot open file"),
        (lambda: animora.write(out, [], []), animora.Error, "Unsupported GIF version"),
        (lambda: animora.write(out, [first], [1, 2]), ValueError, "one delay for each frame"),
        (lambda: animora.write(out, [first], 10, quality="fine"), ValueError, "quality"),
        (lambda: animora.write(out, [first], 10, quality=0), ValueError, "from 1 to 100, not 0"),
        (lambda: animora.write(out, [first], 10, quality=101), ValueError, "from 1 to 100, not 101"),
        (lambda: animora.write(out, [first], 10, quality=True), TypeError, "quality"),
        (lambda: animora.write(out, [first], 10, lossy=501), ValueError, "lossy must be from 0 to 500"),
        (lambda: animora.write(out, [np.zeros((4, 4), np.uint8)], 10), ValueError, "shape"),
    ):
        try:
            call()
        except kind as e:
            assert text in str(e), (text, str(e))
        else:
            raise AssertionError("no failure: " + text)
    assert issubclass(animora.Error, RuntimeError)
    print("the Python module reads and writes as Pillow sees it")


main()
