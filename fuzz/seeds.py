#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target under fuzz/corpus/ from the worked cases, the
measured data sets and the examples (run from the repository root; SHARED names the shared folder).
The corpus also keeps the inputs of past findings (finding-*), written by hand: keep them."""
import os
import random
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
shared = os.environ.get("SHARED", os.path.join(root, "..", "shared"))
out = os.path.join(root, "fuzz", "corpus")


def put(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


texts = []  # (label, bytes) for the reader target
cases = os.path.join(shared, "cases")
for case in sorted(os.listdir(cases)):
    folder = os.path.join(cases, case)
    if not os.path.isfile(os.path.join(folder, "stdin")):
        continue
    answers = read(os.path.join(folder, "stdin"))
    parts = [answers]
    files = os.path.join(folder, "files")
    for name in sorted(os.listdir(files)) if os.path.isdir(files) else []:
        p = os.path.join(files, name)
        if name == ".keep" or not os.path.isfile(p) or os.path.getsize(p) > 8000:
            continue
        parts.append(name.encode() + b"\n" + read(p))
        texts.append((case + "-" + name, read(p)))
    put("program", case, b"\0".join(parts))
    texts.append((case + "-stdin", answers))

defaults = b"\n\nn\n1\nn\n"
for folder in (os.path.join(shared, "realdata"), os.path.join(root, "examples")):
    if not os.path.isdir(folder):
        continue
    for name in sorted(os.listdir(folder)):
        if name.upper().endswith(".TVA"):
            data = read(os.path.join(folder, name))
            put("program", "data-" + name, defaults + b"\0TORVA.TVA\n" + data)
            texts.append(("data-" + name, data))

hand = [
    b"0,0,0\n", b"0 0 0\n", b"0\n\n0 0\n", b"1.5+3 2d3 -4.5E-2\n", b"3*1.0/\n", b"2*,5\n",
    b"'it''s' \"a,b\"\n", b"1 1 1 20.5 1\n1 1\n0 30.1 2\n", b"1,,3\n", b",5\n", b"1 2 3 4.5 6 7 8\n",
    b"12\x1a\n\x1a\n", b"2.0\n", b"y\n", b"  yes\n", b"\r\n\r\n1 0 0 10 1\r\n", b"0*5\n", b"2*3*4\n",
]
for i, h in enumerate(hand):
    texts.append(("hand%02d" % i, h))
# Each distinct text once, under the reads that meet it: answers under the console lists (0 to
# 5), data sets under the file lists (6 to 9); the hand-made ones under every list.
seen = set()
for label, data in texts:
    if data in seen or len(data) > 2000:
        continue
    seen.add(data)
    answers = label.endswith("-stdin")
    hand_made = label.startswith("hand")
    for k in range(10):
        if hand_made or (k < 6) == answers:
            put("free_input", "%d-%s" % (k, label), bytes([k]) + data)

rng = random.Random(20240611)
for i in range(40):
    put("fixed_output", "random%02d" % i, bytes(rng.randrange(256) for _ in range(rng.randrange(8, 160))))
