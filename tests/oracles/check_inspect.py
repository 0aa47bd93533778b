#!/usr/bin/python3
"""Checks what gifinspect printed for a set of GIF files.

  check_inspect.py MANIFEST

Each line of MANIFEST is "EXIT_STATUS JSON_FILE GIF_FILE". For every entry the output must be
one strict JSON object in plain ASCII with exactly the documented keys and types, the exit
status must agree with "error", and the facts that can be read from the file without a GIF
reader must agree: the version bytes, the logical screen size, and for files with a sibling
".indexes" file (raw indexes of frame 0 from another decoder) the first frame's SHA-256.
Prints one line per problem and exits with 1 when there was any.
"""
import hashlib
import json
import os
import sys

TOP = {"version", "width", "height", "screenFlags", "background", "aspect", "globalColors",
       "warnings", "error", "frames"}
FRAME = {"left", "top", "width", "height", "interlaced", "localColors", "extensions", "dataPixels",
         "pixelsSha256"}
EXTENSION = {"graphicControl": {"delay", "disposal", "transparent", "userInput"},
             "loop": {"count", "identity"}, "comment": {"lines"}, "text": {"lines"},
             "application": {"identity"}, "unknown": {"label"}}


def signature_offset(data):
    for offset in (0, 4):
        if len(data) >= offset + 6 and data[offset:offset + 3].upper() == b"GIF":
            return offset
    return None


def check(status, json_path, gif_path, problems):
    def problem(text):
        problems.append("%s: %s" % (gif_path, text))

    raw = open(json_path, "rb").read()
    try:
        doc = json.loads(raw.decode("ascii"))
    except (UnicodeDecodeError, ValueError) as e:
        problem("not plain ASCII JSON: %s" % e)
        return
    if not isinstance(doc, dict) or set(doc) != TOP:
        problem("top-level keys: got %s" % sorted(doc) if isinstance(doc, dict) else "not an object")
        return
    for key in ("width", "height", "screenFlags", "background", "aspect", "globalColors"):
        if not isinstance(doc[key], int) or doc[key] < 0:
            problem("%s is not a count: %r" % (key, doc[key]))
    if not isinstance(doc["warnings"], list) or not all(isinstance(w, str) for w in doc["warnings"]):
        problem("warnings: %r" % doc["warnings"])
    if status == 0 and doc["error"] is not None or status == 1 and not isinstance(doc["error"], str) \
            or status not in (0, 1):
        problem("exit status %d with error %r" % (status, doc["error"]))

    data = open(gif_path, "rb").read()
    offset = signature_offset(data)
    want_version = data[offset + 3:offset + 6].decode("latin-1") if offset is not None else None
    if doc["version"] != want_version:
        problem("version: got %r, want %r" % (doc["version"], want_version))
    if offset is not None and len(data) >= offset + 13 and status == 0:
        w = data[offset + 6] | data[offset + 7] << 8
        h = data[offset + 8] | data[offset + 9] << 8
        if (doc["width"], doc["height"]) != (w, h):
            problem("screen: got %dx%d, want %dx%d" % (doc["width"], doc["height"], w, h))

    for n, frame in enumerate(doc["frames"]):
        if not isinstance(frame, dict) or set(frame) != FRAME:
            problem("frame %d keys: %r" % (n, frame))
            continue
        carried = frame["dataPixels"]
        if not isinstance(carried, int) or not 0 <= carried <= frame["width"] * frame["height"]:
            problem("frame %d dataPixels: %r" % (n, carried))
        sha = frame["pixelsSha256"]
        if sha is not None and (len(sha) != 64 or set(sha) - set("0123456789abcdef")):
            problem("frame %d digest: %r" % (n, sha))
        for ext in frame["extensions"]:
            want = EXTENSION.get(ext.get("type"))
            if want is None or set(ext) != want | {"type"}:
                problem("frame %d extension: %r" % (n, ext))
    stem = os.path.splitext(gif_path)[0]
    if os.path.exists(stem + ".indexes") and status == 0:
        want = hashlib.sha256(open(stem + ".indexes", "rb").read()).hexdigest()
        got = doc["frames"][0]["pixelsSha256"] if doc["frames"] else None
        if got != want:
            problem("frame 0 digest: got %s, want %s (of %s.indexes)" % (got, want, stem))


def main():
    problems = []
    count = 0
    for line in open(sys.argv[1]):
        status, json_path, gif_path = line.rstrip("\n").split(" ", 2)
        check(int(status), json_path, gif_path, problems)
        count += 1
    for p in problems:
        print(p)
    print("checked %d files, %d problems" % (count, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
