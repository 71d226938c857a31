#!/usr/bin/python3
"""Checks a residual plot: it parses as XML, renders with rsvg-convert, has one point mark per line,
and the lines named as outliers (or high-leverage lines) carry marks of that kind.

usage: plot_check.py SVG LINES [--outlier "h k l"]... [--leverage "h k l"]...
Prints 'ok' or the first problem, exit status 0 or 1."""
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = '{http://www.w3.org/2000/svg}'


def main(argv):
    path, lines = argv[1], int(argv[2])
    want = {'outlier': [], 'leverage': []}
    rest = argv[3:]
    while rest:
        want[rest[0].lstrip('-')].append(rest[1])
        rest = rest[2:]
    root = ET.parse(path).getroot()
    if root.tag != SVG + 'svg':
        return 'root is not svg: ' + root.tag
    if float(root.get('width')) != 800:
        return 'width ' + root.get('width')
    marks = [e for e in root.iter() if (e.get('class') or '').split()[:1] == ['mark']]
    if len(marks) != lines:
        return '%d marks for %d lines' % (len(marks), lines)
    kind = {m.get('data-hkl'): m.get('class').split()[1] for m in marks}
    for k, hkls in want.items():
        for hkl in hkls:
            if kind.get(hkl) != k:
                return 'line %s is marked %s, not %s' % (hkl, kind.get(hkl), k)
    for m in marks:
        k = m.get('class').split()[1]
        if k != 'line' and m.get('data-hkl') not in want[k]:
            return 'line %s is marked %s unexpectedly' % (m.get('data-hkl'), k)
    for e in root.iter():
        if e.tag in (SVG + 'script', SVG + 'image') or any('href' in a for a in e.attrib):
            return 'external or scripted content: ' + e.tag
    with tempfile.NamedTemporaryFile(suffix='.png') as png:
        r = subprocess.run(['rsvg-convert', '-o', png.name, path], capture_output=True, text=True)
        if r.returncode != 0 or r.stderr:
            return 'rsvg-convert: %d %s' % (r.returncode, r.stderr.strip())
        with open(png.name, 'rb') as f:
            head = f.read(24)
        if head[:8] != b'\x89PNG\r\n\x1a\n' or int.from_bytes(head[16:20], 'big') != 800:
            return 'not an 800 px wide PNG'
    return None


if __name__ == '__main__':
    problem = main(sys.argv)
    print(problem or 'ok')
    sys.exit(1 if problem else 0)
