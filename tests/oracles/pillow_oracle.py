#!/usr/bin/python3
"""Pillow as an independent GIF decoder and encoder for the tests.

  pillow_oracle.py dump FILE DIR [FILE DIR ...]
                                   decodes each FILE; prints one line per file, "ok WIDTH
                                   HEIGHT MODE FRAMES" or "error MESSAGE"; writes
                                   DIR/frame-0.idx (the first frame's colour indexes over the
                                   whole logical screen, one byte per pixel), DIR/frame-0.pal
                                   (its palette as RGB triples) and DIR/frame-N.rgb (every frame
                                   as Pillow composes it on the screen, RGB bytes).
  pillow_oracle.py rgba FILE OUT [FILE OUT ...]
                                   decodes each picture (any format Pillow reads) and writes
                                   OUT: "WIDTH HEIGHT\n" and the first picture as RGBA bytes;
                                   prints one line per file, "ok" or "error MESSAGE".
  pillow_oracle.py frames FILE     prints the loop count and the frame count, then for every
                                   frame its box (left, top, width, height) and duration, the
                                   first frame's transparent index, and the frame's values inside
                                   its box (a colour's red value where Pillow composes in colour).
  pillow_oracle.py timing FILE     prints the loop count (-1 without one), then every frame's
                                   duration (-1 without one) on one line.
  pillow_oracle.py icon FILE       writes a red 16 x 16 icon as Pillow writes icons (a PNG image
                                   inside the .ico file).
  pillow_oracle.py make DIR        writes the sample GIFs of Pillow's own making into DIR and
                                   prints their names.

Every test program reaches this script through tests/support/oracles.h.
"""
import os
import random
import sys

from PIL import Image, ImageDraw


def dump(path, out):
    im = Image.open(path)
    frames = getattr(im, "n_frames", 1)
    mode = im.mode
    if im.mode in ("P", "L"):
        with open(os.path.join(out, "frame-0.idx"), "wb") as f:
            f.write(im.tobytes())
        palette = im.getpalette() or []
        with open(os.path.join(out, "frame-0.pal"), "wb") as f:
            f.write(bytes(palette))
    for n in range(frames):
        im.seek(n)
        with open(os.path.join(out, "frame-%d.rgb" % n), "wb") as f:
            f.write(im.convert("RGB").tobytes())
    print("ok %d %d %s %d" % (im.width, im.height, mode, frames))


def rgba(path, out):
    im = Image.open(path).convert("RGBA")
    with open(out, "wb") as f:
        f.write(b"%d %d\n" % im.size + im.tobytes())
    print("ok")


def frames(path):
    im = Image.open(path)
    print(im.info.get("loop"), im.n_frames)
    for i in range(im.n_frames):
        im.seek(i)
        box = im.tile[0][1]
        print(box[0], box[1], box[2] - box[0], box[3] - box[1], im.info.get("duration"))
        if i == 0:
            print(im.info.get("transparency"))
        print(*[v if isinstance(v, int) else v[0] for v in im.crop(box).getdata()])


def timing(path):
    im = Image.open(path)
    durations = []
    for i in range(getattr(im, "n_frames", 1)):
        im.seek(i)
        durations.append(str(im.info.get("duration", -1)))
    print(im.info.get("loop", -1))
    print(" ".join(durations))


def icon(path):
    Image.new("RGBA", (16, 16), (255, 0, 0, 255)).save(path, sizes=[(16, 16)])


def palette_image(rng, width, height, colors):
    im = Image.new("P", (width, height))
    im.putdata([rng.randrange(colors) for _ in range(width * height)])
    im.putpalette([rng.randrange(256) for _ in range(3 * colors)])
    return im


def make(out):
    rng = random.Random(20261215)
    names = []

    def save(name, im, **options):
        im.save(os.path.join(out, name), **options)
        names.append(name)

    # Pillow interlaces every frame of at least 16 x 16 pixels unless told otherwise.
    save("pillow-interlaced.gif", palette_image(rng, 37, 29, 16))
    save("pillow-plain.gif", palette_image(rng, 37, 29, 16), interlace=False)
    save("pillow-two-colors.gif", palette_image(rng, 1, 1, 2))
    save("pillow-gray.gif", Image.linear_gradient("L").resize((63, 17)))
    save("pillow-256.gif", palette_image(rng, 101, 41, 256))
    # An animation of shapes on changing backgrounds: Pillow crops the later frames to what
    # changed and gives them local palettes.
    frames = []
    for k in range(4):
        im = Image.new("RGB", (48, 32), (20 * k, 90, 200 - 30 * k))
        ImageDraw.Draw(im).ellipse((4 + 8 * k, 6, 20 + 8 * k, 22), fill=(250, 220 - 40 * k, 10))
        frames.append(im.convert("P", palette=Image.Palette.ADAPTIVE, colors=8 + 40 * k))
    save("pillow-animated.gif", frames[0], save_all=True, append_images=frames[1:],
         duration=[70, 80, 90, 100], loop=0)
    print("\n".join(names))


def main():
    if len(sys.argv) >= 4 and len(sys.argv) % 2 == 0 and sys.argv[1] == "dump":
        for i in range(2, len(sys.argv), 2):
            try:
                dump(sys.argv[i], sys.argv[i + 1])
            except Exception as e:  # a file Pillow refuses is reported, the others go on
                print("error %s" % str(e).replace("\n", " "))
    elif len(sys.argv) >= 4 and len(sys.argv) % 2 == 0 and sys.argv[1] == "rgba":
        for i in range(2, len(sys.argv), 2):
            try:
                rgba(sys.argv[i], sys.argv[i + 1])
            except Exception as e:
                print("error %s" % str(e).replace("\n", " "))
    elif len(sys.argv) == 3 and sys.argv[1] == "frames":
        frames(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "timing":
        timing(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "icon":
        icon(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
