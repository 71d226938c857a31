#!/usr/bin/env python3
"""Writes the synthetic data sets of this folder: lines of a known cell with known instrument
errors put in, and a little deterministic noise, rounded as a diffractometer list would be.

    cubic-known.TVA  silicon-like cubic cell; zero error, displacement, thick-specimen
                     transparency and a 0.5 degree flat-specimen error, all to be corrected as
                     known corrections
    mono-flat.TVA    monoclinic cell; zero error and a 1 degree flat-specimen error, to be
                     refined as error terms
    hex-auto.TVA     hexagonal cell; displacement and transparency, for the automatic mode
"""
import math

PI = 4 * math.atan(1)


def noise(i):
    # a fixed sequence in -1..1, the same on every machine
    return ((i * 7919) % 201 - 100) / 100.0


def twotheta(q, lam):
    return 2 * math.asin(lam * math.sqrt(q) / 2)


def observe(theta, zero=0.0, ssd=0.0, mu=0.0, radius=240.0, slit=0.0):
    """The observed theta of a line at true theta: each error moves it the way the known
    correction of that error takes it back."""
    d = PI * zero / 360
    d += math.cos(theta) * ssd / radius
    if mu > 0:
        d += math.sin(2 * theta) / (4 * radius * mu)
    d += (PI * slit / 180) ** 2 / 12 / math.tan(theta)
    return theta - d


def write(name, title, lam, radius, code, cell, lines):
    with open(name, "w", newline="\n") as f:
        f.write(title + "\n")
        f.write("%s %s\n" % (lam, radius))
        f.write("%d\n" % code)
        f.write(" ".join(cell) + "\n")
        for h, k, l, tt in lines:
            f.write("%3d %3d %3d %9.3f 0.0\n" % (h, k, l, tt))


def cubic_known():
    a, lam, radius = 5.43088, 1.5405929, 185.0
    lines = []
    i = 0
    for h in range(0, 7):
        for k in range(0, h + 1):
            for l in range(0, k + 1):
                if (h, k, l) == (0, 0, 0):
                    continue
                # diamond lattice: all odd, or all even with h + k + l divisible by 4
                odd = h % 2 == k % 2 == l % 2 == 1
                even = h % 2 == k % 2 == l % 2 == 0 and (h + k + l) % 4 == 0
                if not (odd or even):
                    continue
                q = (h * h + k * k + l * l) / a ** 2
                if lam * math.sqrt(q) / 2 >= 0.99:
                    continue
                th = observe(twotheta(q, lam) / 2, zero=0.05, ssd=-0.1, mu=5.0, radius=radius, slit=0.5)
                i += 1
                lines.append((h, k, l, th * 360 / PI + 0.0005 * noise(i)))
    lines.sort(key=lambda x: x[3])
    write("cubic-known.TVA", "Silicon-like cubic cell, four known errors put in", lam, radius, 7,
          ["5.43", "5.43", "5.43", "90", "90", "90"], lines)


def mono_flat():
    a, b, c, beta = 7.1234, 5.4321, 9.8765, 104.5
    lam, radius = 1.5405929, 240.0
    cb, sb = math.cos(beta * PI / 180), math.sin(beta * PI / 180)
    # reciprocal metric of a monoclinic cell, b unique
    A = 1 / (a * sb) ** 2
    B = 1 / b ** 2
    C = 1 / (c * sb) ** 2
    E = -2 * cb / (a * c * sb * sb)
    lines = []
    i = 0
    for h in range(-4, 5):
        for k in range(0, 4):
            for l in range(-5, 6):
                if (h, k, l) == (0, 0, 0) or (h + k) % 2:
                    continue
                q = A * h * h + B * k * k + C * l * l + E * h * l
                if lam * math.sqrt(q) / 2 >= 0.97:
                    continue
                i += 1
                if i % 5:
                    continue  # a sparse list, as an indexed pattern would give
                th = observe(twotheta(q, lam) / 2, zero=0.02, radius=radius, slit=1.0)
                lines.append((h, k, l, th * 360 / PI + 0.001 * noise(i)))
    lines.sort(key=lambda x: x[3])
    lines = lines[:40]
    write("mono-flat.TVA", "Monoclinic cell, zero error and a 1 degree divergence put in", lam, radius, 2,
          ["7.12", "5.43", "9.88", "90", "104.4", "90"], lines)


def hex_auto():
    a, c = 4.9134, 5.4052
    lam, radius = 1.78897, 200.0
    A = 4 / (3 * a * a)
    C = 1 / (c * c)
    lines = []
    i = 0
    for h in range(0, 6):
        for k in range(0, h + 1):
            for l in range(0, 7):
                if (h, k, l) == (0, 0, 0):
                    continue
                q = A * (h * h + h * k + k * k) + C * l * l
                if lam * math.sqrt(q) / 2 >= 0.98:
                    continue
                i += 1
                if i % 3:
                    continue
                th = observe(twotheta(q, lam) / 2, ssd=0.15, mu=3.0, radius=radius)
                lines.append((h, k, l, th * 360 / PI + 0.001 * noise(i)))
    lines.sort(key=lambda x: x[3])
    write("hex-auto.TVA", "Hexagonal cell, displacement and transparency put in", lam, radius, 4,
          ["4.9", "4.9", "5.4", "90", "90", "120"], lines)


cubic_known()
mono_flat()
hex_auto()
