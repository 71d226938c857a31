#!/usr/bin/env python3
"""Writes the 300-line triclinic data set of the process measurements, and the answers of four runs.

    python3 bench/triclinic_dataset.py DIR

DIR/TORVA.TVA   300 lines of a triclinic cell with a 0.01 degree zero shift and a little noise
DIR/REF.TVA     the same with crystal system code 8, so that it is read whole and refused
DIR/answers     default names, automatic mode
DIR/one.answers the cell refined alone (user-defined mode, no error term)
DIR/ref.answers the refused data set
DIR/fail.answers a data set name that opens nothing: the banner and " File I/O Error"
"""
import itertools
import math
import os
import random
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "."
os.makedirs(out, exist_ok=True)
random.seed(7)
lam = 1.5405929
a, b, c = 7.1, 8.3, 9.2
ca, cb, cg = (math.cos(math.radians(x)) for x in (101.3, 95.7, 84.2))
g = [[a * a, a * b * cg, a * c * cb], [a * b * cg, b * b, b * c * ca], [a * c * cb, b * c * ca, c * c]]


def det3(m):
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))


d = det3(g)
gs = [[0.0] * 3 for _ in range(3)]  # reciprocal metric: the inverse of the direct one
for i in range(3):
    for j in range(3):
        i1, i2, j1, j2 = (j + 1) % 3, (j + 2) % 3, (i + 1) % 3, (i + 2) % 3
        gs[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / d

lines, seen = [], set()
for h, k, l in itertools.product(range(-6, 7), repeat=3):
    if (h, k, l) == (0, 0, 0) or (-h, -k, -l) in seen:
        continue
    seen.add((h, k, l))
    v = (h, k, l)
    q = sum(v[i] * gs[i][j] * v[j] for i in range(3) for j in range(3))
    s = lam * math.sqrt(q) / 2
    if s < 1:
        tt = 2 * math.degrees(math.asin(s))
        if 12 < tt < 150:
            lines.append((tt, h, k, l))
random.shuffle(lines)
lines = sorted(lines[:300])


def write(name, code):
    with open(os.path.join(out, name), "w", newline="") as f:
        f.write("Synthetic triclinic cell, 300 lines, Cu Ka1\r\n%.7f 240\r\n%d\r\n" % (lam, code))
        f.write("7.1 8.3 9.2 101.3 95.7 84.2\r\n")
        rng = random.Random(11)
        for tt, h, k, l in lines:
            f.write("%3d %3d %3d %10.4f 0\r\n" % (h, k, l, tt + 0.01 + rng.gauss(0, 0.002)))


write("TORVA.TVA", 1)
write("REF.TVA", 8)
answers = {
    "answers": "\n\nn\n1\nn\n",
    "one.answers": "\n\nn\n2\nn\nn\nn\nn\nn\n",
    "ref.answers": "REF.TVA\nREF.OUT\nn\n1\nn\n",
    "fail.answers": "NOSUCH.TVA\n",
}
for name, text in answers.items():
    with open(os.path.join(out, name), "w") as f:
        f.write(text)
