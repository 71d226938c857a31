#!/usr/bin/env python3
"""Writes the thirty data sets of this folder and their series file: silicon measured at 300 K to
1460 K in steps of 40 K, Cu Ka1, the eleven lines of the diamond structure up to 5 3 3.

The cell at each temperature comes from a published thermal expansion:
  - a = 5.431020511 A at 22.5 C (295.65 K), the CODATA 2018 recommended lattice parameter of
    silicon (E. Tiesinga et al., Rev. Mod. Phys. 93, 025010 (2021));
  - the linear expansion coefficient of Y. Okada and Y. Tokumaru, J. Appl. Phys. 56, 314 (1984),
    valid from 120 K to 1500 K:
        alpha(T) = (3.725 (1 - exp(-5.88e-3 (T - 124))) + 5.548e-4 T) 1e-6 / K
  - integrated in closed form, a(T) = a0 exp(int_295.65^T alpha dT'), since alpha = d ln a / dT.
Each two-theta is computed by Bragg's law for Cu Ka1 (1.5405929 A) and given Gaussian noise of
0.002 degrees (seeded, so the files come out the same every time), then rounded to four decimals
as a diffractometer's list would be. No instrument error is added: the refined cells should meet
the generating cell within their esds. `python3 make_series.py --cells` prints the generating
cells (file, T, a) for that check.

    python3 make_series.py [FOLDER] [--cells]
"""
import math
import random
import sys

A0 = 5.431020511     # angstrom at T0, CODATA 2018
T0 = 295.65          # K, 22.5 C
WAVELENGTH = 1.5405929  # angstrom, Cu Ka1
TEMPERATURES = [300 + 40 * i for i in range(30)]
NOISE = 0.002        # degrees of two-theta
LINES = [(1, 1, 1), (2, 2, 0), (3, 1, 1), (4, 0, 0), (3, 3, 1), (4, 2, 2), (5, 1, 1), (4, 4, 0),
         (5, 3, 1), (6, 2, 0), (5, 3, 3)]


def expansion_integral(t):
    """An antiderivative of Okada and Tokumaru's alpha(T), dimensionless."""
    k = 5.88e-3
    return 1e-6 * (3.725 * (t + math.exp(-k * (t - 124)) / k) + 5.548e-4 * t * t / 2)


def cell(t):
    return A0 * math.exp(expansion_integral(t) - expansion_integral(T0))


def name(t):
    return 'SI_%04dK.TVA' % t


def main():
    args = [a for a in sys.argv[1:] if a != '--cells']
    folder = args[0] if args else '.'
    if '--cells' in sys.argv:
        for t in TEMPERATURES:
            print('%s %d %.9f' % (name(t), t, cell(t)))
        return
    for i, t in enumerate(TEMPERATURES):
        a = cell(t)
        noise = random.Random(1984 + i)
        out = ['Silicon at %d K computed, Okada & Tokumaru expansion, noise 0.002 deg, Cu Ka1' % t,
               '%s 240' % WAVELENGTH, '7', '5.43 5.43 5.43 90 90 90']
        for h, k, l in LINES:
            d = a / math.sqrt(h * h + k * k + l * l)
            two_theta = 2 * math.degrees(math.asin(WAVELENGTH / (2 * d))) + noise.gauss(0, NOISE)
            out.append('%3d %3d %3d %10.4f 0' % (h, k, l, two_theta))
        with open('%s/%s' % (folder, name(t)), 'w', newline='\r\n') as f:
            f.write('\n'.join(out) + '\n')
    with open('%s/temperatures.csv' % folder, 'w', newline='') as f:
        f.write('file,temperature_K\r\n')
        for t in TEMPERATURES:
            f.write('%s,%d\r\n' % (name(t), t))


if __name__ == '__main__':
    main()
