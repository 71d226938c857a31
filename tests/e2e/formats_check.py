#!/usr/bin/env python3
"""Halite and the LaB6 series written in every format the command line reads refine to the same
cell, and the cell that generated or was published for them; halite written with each mistake a
person could make in each format gives an error or a warning that the lines fit no cell.

    formats_check.py TORVANEW EXAMPLES_DIR

The files are written here from the data set files' numbers; the expected cells are the data set
file's own run (computed independently of the other readers), the certified LaB6 cell that the
series was generated from (make_series.py) and the published halite cell.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

LAB6_A = 4.156826     # SRM 660c, the cell the series was computed from
HALITE_A = 5.6402     # NaCl at room temperature, as the tables give it
SYSTEMS = {7: 'cubic'}

failures = []


def fail(what):
    failures.append(what)
    print('FAIL: ' + what)


def readtva(path):
    lines = [l.rstrip('\r\n') for l in open(path, newline='')]
    wavelength, radius = lines[1].split()[:2]
    rows = [l.split() for l in lines[4:] if l.strip()]
    return {'title': lines[0].strip(), 'wavelength': wavelength, 'radius': radius, 'code': int(lines[2].split()[0]),
            'cell': lines[3].split(), 'rows': rows, 'text': open(path).read()}


def dspacing(ds, two_theta):
    return float(ds['wavelength']) / (2 * math.sin(math.radians(float(two_theta) / 2)))


# --- the formats, each from the same numbers ------------------------------------------------------

def tva(ds):
    return ds['text']


def csv(ds):
    out = 'h,k,l,two_theta,intensity\n'
    for i, r in enumerate(ds['rows']):
        out += '%s,%s,%s,%s,%d\n' % (r[0], r[1], r[2], r[3], 1000 - 50 * i)
    return out


def table(ds):
    out = '# %s\n# %s A, R = %s mm\n\n  h   k   l      2theta   FWHM\n' % (ds['title'], ds['wavelength'], ds['radius'])
    for i, r in enumerate(ds['rows']):
        out += '%3s %3s %3s %11s   0.%02d%s\n' % (r[0], r[1], r[2], r[3], 5 + i, '  # strongest' if i == 0 else '')
    return out


def dlist(ds):
    out = '# %s\nh k l d\n' % ds['title']
    for r in ds['rows']:
        out += '%s %s %s %.8f\n' % (r[0], r[1], r[2], dspacing(ds, r[3]))
    return out


def handcif(ds):
    c = ds['cell']
    out = ('data_handmade\n_diffrn_radiation_wavelength %s\n_pd_instr_dist_spec/detc %s\n'
           '_cell_length_a %s\n_cell_length_b %s\n_cell_length_c %s\n'
           '_cell_angle_alpha %s\n_cell_angle_beta %s\n_cell_angle_gamma %s\n'
           '_space_group_crystal_system %s\n\n'
           % (ds['wavelength'], ds['radius'], c[0], c[1], c[2], c[3], c[4], c[5], SYSTEMS[ds['code']]))
    out += 'loop_\n_pd_peak_id\n_pd_peak_2theta_centroid\n_pd_peak_intensity\n'
    for i, r in enumerate(ds['rows']):
        out += 'P%d %s %d\n' % (i + 1, r[3], 1000 - 50 * i)
    out += '\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_pd_refln_peak_id\n'
    for i, r in enumerate(ds['rows']):
        out += '%s %s %s P%d\n' % (r[0], r[1], r[2], i + 1)
    return out


# Each format: how its file is named, written, and the options for what it lacks.
def formats(ds):
    lam, radius, code = ds['wavelength'], ds['radius'], str(ds['code'])
    return [
        ('tva', '.tva', tva, []),
        ('csv', '.csv', csv, ['--wavelength', lam, '--system', SYSTEMS[ds['code']], '--radius', radius]),
        ('table', '.txt', table, ['--wavelength', lam, '--system', code, '--radius', radius]),
        ('d', '.d', dlist, ['--system', code]),
        ('hand cif', '.cif', handcif, []),
    ]


# --- runs ---------------------------------------------------------------------------------------------

def run(prog, folder, args, stdin=None):
    p = subprocess.run([prog] + args + ['--json', 'out.json'] if '--json' not in args else [prog] + args, cwd=folder,
                       input=stdin, capture_output=True, text=True, timeout=120)
    doc = []
    if os.path.exists(os.path.join(folder, 'out.json')):
        with open(os.path.join(folder, 'out.json')) as f:
            doc = json.load(f)['data_sets']
        os.remove(os.path.join(folder, 'out.json'))
    return p.returncode, p.stdout, p.stderr, doc


def cellof(entry):
    return {k: (entry['cell'][k]['value'], entry['cell'][k]['esd']) for k in ('a', 'b', 'c', 'alpha', 'beta', 'gamma')}


def same(where, got, want, within):
    """Every parameter of got within `within` times want's esd of want's."""
    for k, (v, esd) in want.items():
        if k in ('b', 'c'):
            esd = max(esd, want['a'][1])  # a length tied to a has a's esd
        if abs(got[k][0] - v) > within * esd + 1e-12 * abs(v):
            fail('%s: %s = %.9g, not %.9g within %.2g x %.2g' % (where, k, got[k][0], v, within, esd))


def refined(prog, folder, name, args):
    status, out, err, doc = run(prog, folder, args + [name])
    if status != 0 or len(doc) != 1 or 'cell' not in doc[0]:
        fail('%s %s: status %d, %s' % (name, ' '.join(args), status, err.strip()))
        return None, out
    return doc[0], out


def positive(prog, folder, ds, stem, known_a):
    """Every format of one data set: the same cell as the data set file's, and the known cell."""
    reference = None
    cell_alone = None
    for fmt, ext, write, opts in formats(ds):
        name = stem + ext
        with open(os.path.join(folder, name), 'w') as f:
            f.write(write(ds))
        if fmt == 'd':
            # Only the cell can be refined from d: as the data set file with the cell alone, and the
            # console says so.
            got, out = refined(prog, folder, name, opts)
            if got is None:
                continue
            if 'd-spacings: the cell alone is refined' not in out:
                fail('%s: the console does not say the cell alone is refined' % name)
            same(name, cellof(got), cell_alone, 0.01)
            continue
        got, out = refined(prog, folder, name, opts)
        if got is None:
            continue
        if fmt == 'tva':
            reference = cellof(got)
            alone, _ = refined(prog, folder, name, ['--terms', 'none'])
            cell_alone = cellof(alone)
            # The program's own CIF of this run reads back to the same cell.
            run(prog, folder, ['--cif', stem + '-own.cif', name])
            own, _ = refined(prog, folder, stem + '-own.cif', ['--radius', ds['radius']])
            if own is not None:
                same(stem + '-own.cif', cellof(own), reference, 0.01)
            a, esd = reference['a']
            # The measured halite is a little off the tables; the computed series within 3 esd.
            tolerance = 0.0015 if known_a == HALITE_A else 3 * esd
            if abs(a - known_a) > tolerance:
                fail('%s: a = %.6f, not %.6f within %.2g' % (name, a, known_a, tolerance))
            continue
        same('%s (%s)' % (name, fmt), cellof(got), reference, 0.01)
        if fmt == 'csv' and 'not read: intensity' not in out:
            fail('%s: the column left unread is not named' % name)


# --- mistakes -------------------------------------------------------------------------------------

def commas(text):
    """Decimal commas in every number, and a CSV's separator then a semicolon, as such a locale writes."""
    if text.startswith('h,k,l'):
        text = text.replace(',', ';')
    return re.sub(r'(?<=\d)\.(?=\d)', ',', text)


def dropcolumn(text, fmt):
    """The l column left out."""
    out = []
    for line in text.split('\n'):
        if fmt == 'tva':
            f = line.split()
            out.append(' '.join(f[:2] + f[3:]) if len(out) >= 4 and len(f) == 5 else line)
        elif fmt in ('csv',):
            f = line.split(',')
            out.append(','.join(f[:2] + f[3:]) if len(f) > 3 else line)
        elif fmt in ('table', 'd'):
            f = line.split()
            out.append(' '.join(f[:2] + f[3:]) if len(f) > 3 and not line.startswith('#') else line)
        else:
            out.append(line)
    if fmt in ('hand cif', 'own cif'):
        # the tag and its column
        lines = out
        start = lines.index('_refln_index_l')
        tags = start
        while tags > 0 and lines[tags - 1].startswith('_'):
            tags -= 1
        end = start
        while lines[end].startswith('_'):
            end += 1
        column = start - tags
        out = lines[:start] + lines[start + 1:end]
        for line in lines[end:]:
            f = line.split()
            if len(f) == end - tags and not line.startswith('_'):
                out.append(' '.join(f[:column] + f[column + 1:]))
            else:
                out.append(line)
    return '\n'.join(out)


def shiftcolumns(text, fmt):
    """Each row given a leading peak number that the header does not name: every value one column
    to the right of its name."""
    out = []
    rows = 0
    for line in text.split('\n'):
        f = line.split(',') if fmt == 'csv' else line.split()
        data = (len(f) >= 4 and all(re.fullmatch(r'-?[0-9.]+|P[0-9]+', v) for v in f[:4])
                and not line.startswith('#') and not line.startswith('_'))
        if fmt == 'tva' and len(out) < 4:
            data = False
        if data:
            rows += 1
            out.append(('%d,' if fmt == 'csv' else '%d ') % rows + line)
        else:
            out.append(line)
    return '\n'.join(out)


def wrongunit(text, fmt, ds):
    """The angles as theta, not two-theta; the d-spacings in nm, not A."""
    angles = {float(r[3]) for r in ds['rows']}
    if fmt == 'd':
        return re.sub(r'(?m)^(\S+ \S+ \S+ )(\d+\.\d+)$', lambda m: m.group(1) + '%.9f' % (float(m.group(2)) / 10), text)
    def half(m):
        return '%.5f' % (float(m.group(0)) / 2) if float(m.group(0)) in angles else m.group(0)
    return re.sub(r'(?<![\d.])\d+\.\d+(?![\d.])', half, text)


def mistakes(prog, folder, ds):
    """Every format with every mistake: an error, or a warning that the lines fit no cell."""
    files = [(fmt, ext, write(ds), opts) for fmt, ext, write, opts in formats(ds)]
    run(prog, folder, ['--cif', 'own-source.cif', 'halite.tva'])
    with open(os.path.join(folder, 'own-source.cif')) as f:
        own = f.read()
    files.append(('own cif', '.cif', own, ['--radius', ds['radius']]))
    for fmt, ext, text, opts in files:
        for mistake in ('decimal commas', 'missing column', 'shifted columns', 'wrong unit'):
            if mistake == 'decimal commas':
                bad = commas(text)
            elif mistake == 'missing column':
                bad = dropcolumn(text, fmt)
            elif mistake == 'shifted columns':
                bad = shiftcolumns(text, fmt)
            else:
                bad = wrongunit(text, fmt, ds)
            where = '%s with %s' % (fmt, mistake)
            if bad == text:
                fail('%s: the mistake left the file as it was' % where)
                continue
            name = 'bad-' + re.sub(r'\W', '-', where) + ext
            with open(os.path.join(folder, name), 'w') as f:
                f.write(bad)
            status, out, err, doc = run(prog, folder, opts + [name])
            errors = [d for d in doc if 'error' in d]
            doubts = [w for d in doc for w in d.get('warnings', []) if w['kind'] == 'line_list']
            if errors or doubts:
                said = err.strip() if errors else doubts[0]['message']
                if errors and (status == 0 or not err.startswith('torvanew: ' + name)):
                    fail('%s: an error with status %d and %r' % (where, status, err))
                print('ok  %-40s %s' % (where, said[:110]))
            else:
                fail('%s: a cell without an error or a warning (status %d): %s' % (
                    where, status, ', '.join('%s' % d['cell']['a']['value'] for d in doc if 'cell' in d)))


def main():
    prog, examples = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory(prefix='torvanew-formats-') as folder:
        halite = readtva(os.path.join(examples, 'TORVA.TVA'))
        positive(prog, folder, halite, 'halite', HALITE_A)
        series = sorted(f for f in os.listdir(os.path.join(examples, 'series')) if f.endswith('.TVA'))
        if len(series) != 10:
            fail('the series holds %d data sets, not 10' % len(series))
        for f in series:
            positive(prog, folder, readtva(os.path.join(examples, 'series', f)), f[:-4], LAB6_A)
        mistakes(prog, folder, halite)
    if failures:
        print('%d failures' % len(failures))
        return 1
    print('every format agrees, every mistake is caught')
    return 0


if __name__ == '__main__':
    sys.exit(main())
