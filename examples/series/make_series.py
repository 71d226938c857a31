#!/usr/bin/env python3
"""Writes the ten data sets of this folder: the 24 lines of LaB6 (SRM 660c, certified a = 4.156826 A)
for Cu Ka1, each two-theta computed by Bragg's law, shifted by a zero error of 0.00 to 0.09 degrees and
given Gaussian noise of 0.002 degrees (seeded, so the files come out the same every time), rounded to
four decimals as a diffractometer list would be.

    python3 make_series.py [FOLDER]
"""
import math
import random
import sys

A = 4.156826        # angstrom, certified cell of SRM 660c
WAVELENGTH = 1.5405929  # angstrom, Cu Ka1
LINES = [(1, 0, 0), (1, 1, 0), (1, 1, 1), (2, 0, 0), (2, 1, 0), (2, 1, 1), (2, 2, 0), (3, 0, 0),
         (3, 1, 0), (3, 1, 1), (2, 2, 2), (3, 2, 0), (3, 2, 1), (4, 0, 0), (4, 1, 0), (4, 1, 1),
         (3, 3, 1), (4, 2, 0), (4, 2, 1), (3, 3, 2), (4, 2, 2), (5, 0, 0), (5, 1, 0), (5, 1, 1)]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    for i in range(10):
        zero = 0.01 * i
        noise = random.Random(660 + i)
        out = ['LaB6 computed, zero shift %.2f deg, noise 0.002 deg, Cu Ka1' % zero,
               '%s 240' % WAVELENGTH, '7', '4.15 4.15 4.15 90 90 90']
        for h, k, l in LINES:
            d = A / math.sqrt(h * h + k * k + l * l)
            two_theta = 2 * math.degrees(math.asin(WAVELENGTH / (2 * d))) + zero + noise.gauss(0, 0.002)
            out.append('%3d %3d %3d %10.4f 0' % (h, k, l, two_theta))
        with open('%s/LAB6_Z%02d.TVA' % (folder, i), 'w', newline='\r\n') as f:
            f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
