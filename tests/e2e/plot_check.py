#!/usr/bin/python3
"""Checks a residual plot: it parses as XML, renders with rsvg-convert, has one point mark per line,
and the lines named as outliers (or high-leverage lines) carry marks of that kind. Its text is
measured with the sans-serif face rsvg-convert draws it in (fontconfig's, through PIL): every line
of text stays inside the page, no h k l label meets another or a mark; tick labels write a minus
as '-', the axis labels as U+2212; the differences fill at least a quarter of their panel's height
unless all are 0.

usage: plot_check.py SVG LINES [--outlier "h k l"]... [--leverage "h k l"]... [--heading TEXT]...
Prints 'ok' or the first problem, exit status 0 or 1."""
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import ImageFont

SVG = '{http://www.w3.org/2000/svg}'
SIZES = {'title': 16, 'heading': 13, 'ticklabel': 12, 'axislabel': 13, 'marklabel': 11}


def face(bold):
    pattern = 'sans-serif:bold' if bold else 'sans-serif'
    path = subprocess.run(['fc-match', '-f', '%{file}', pattern], capture_output=True, text=True).stdout
    return path


FACES = {}


def extent(text, kind):
    """(left, top, right, bottom) of the text drawn at the origin's baseline, start-anchored."""
    bold = kind == 'title'
    key = (SIZES[kind], bold)
    if key not in FACES:
        FACES[key] = ImageFont.truetype(face(bold), SIZES[kind])
    return FACES[key].getbbox(text, anchor='ls')


def geometry(root):
    width = float(root.get('width'))
    boxes = []  # mark labels
    for e in root.iter(SVG + 'text'):
        kind = (e.get('class') or '').split()[:1]
        if not kind or kind[0] not in SIZES or e.get('transform'):
            continue
        kind = kind[0]
        x, y, t = float(e.get('x')), float(e.get('y')), e.text or ''
        l, top, r, bottom = extent(t, kind)
        shift = {'end': -(r - l), 'middle': -(r - l) / 2}.get(e.get('text-anchor'), 0)
        box = (x + l + shift, y + top, x + r + shift, y + bottom)
        if box[0] < 0 or box[2] > width:
            return '%s text %r runs off the page (%.1f..%.1f px)' % (kind, t, box[0], box[2])
        if kind == 'ticklabel' and '\u2212' in t:
            return 'tick label %r with U+2212, not -' % t
        if kind == 'marklabel':
            boxes.append((t, box))
    for e in root.iter(SVG + 'text'):
        if 'axislabel' in (e.get('class') or '') and re.search(r'\s-\s', e.text or ''):
            return 'axis label %r with a hyphen for a minus' % e.text
    marks = []
    for m in root.iter():
        c = (m.get('class') or '').split()
        if c[:1] != ['mark']:
            continue
        if m.tag == SVG + 'circle':
            cx, cy, r = float(m.get('cx')), float(m.get('cy')), float(m.get('r'))
            marks.append((m.get('data-hkl'), (cx - r, cy - r, cx + r, cy + r)))
        elif m.tag == SVG + 'rect':
            x, y = float(m.get('x')), float(m.get('y'))
            marks.append((m.get('data-hkl'), (x, y, x + float(m.get('width')), y + float(m.get('height')))))
        else:
            pts = [tuple(map(float, p.split(','))) for p in m.get('points').split()]
            xs, ys = [p[0] for p in pts], [p[1] for p in pts]
            marks.append((m.get('data-hkl'), (min(xs), min(ys), max(xs), max(ys))))

    def meet(a, b):
        return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]
    for i, (t, b) in enumerate(boxes):
        for u, c in boxes[i + 1:]:
            if meet(b, c):
                return 'labels %r and %r overlap' % (t, u)
        for h, c in marks:
            if meet(b, c):
                return 'label %r covers the mark of %s' % (t, h)
    # The upper panel: its frame is the first; the zero line the first dashed line.
    frame = next(e for e in root.iter(SVG + 'rect') if e.get('class') == 'frame')
    y0 = float(frame.get('y'))
    y1 = y0 + float(frame.get('height'))
    zero = next(float(e.get('y1')) for e in root.iter(SVG + 'line') if e.get('class') == 'zero')
    ys = [(b[1] + b[3]) / 2 for _, b in marks] + [zero]
    if any(abs(y - zero) > 0.05 for y in ys) and max(ys) - min(ys) < 0.25 * (y1 - y0):
        return 'the differences fill %.0f of the panel\'s %.0f px' % (max(ys) - min(ys), y1 - y0)
    return None


def main(argv):
    path, lines = argv[1], int(argv[2])
    want = {'outlier': [], 'leverage': [], 'heading': []}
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
    for k in ('outlier', 'leverage'):
        for hkl in want[k]:
            if kind.get(hkl) != k:
                return 'line %s is marked %s, not %s' % (hkl, kind.get(hkl), k)
    for m in marks:
        k = m.get('class').split()[1]
        if k != 'line' and m.get('data-hkl') not in want[k]:
            return 'line %s is marked %s unexpectedly' % (m.get('data-hkl'), k)
    headings = [e.text for e in root.iter(SVG + 'text') if e.get('class') == 'heading']
    for h in want['heading']:
        if not any(h in (t or '') for t in headings):
            return 'no heading says %r: %r' % (h, headings)
    problem = geometry(root)
    if problem:
        return problem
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
