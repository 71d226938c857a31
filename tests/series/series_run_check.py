#!/usr/bin/env python3
"""The series options of the command line on the silicon example (examples/silicon_series):
--series, --table, --series-plot, with the JSON and the CIF of the same run.

    series_run_check.py TORVANEW EXAMPLE_FOLDER

The table is read back with python's csv, the JSON with json, the CIF with gemmi, the plot with
xml and rsvg-convert; every expectation comes from the series file and the JSON, not the program's
table.
"""
import csv
import io
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import gemmi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e'))
sys.dont_write_bytecode = True
import cli_check  # noqa: E402

faults = []


def check(ok, what):
    if not ok:
        faults.append(what)


def run(program, args, cwd):
    return subprocess.run([program] + args, cwd=cwd, capture_output=True)


def numeric(text):
    return float(text) if text != '' else None


def jsonvalue(v):
    return None if v is None else float(v)


def tablematchesjson(rows, objects, names):
    """Every number of each row equals the JSON object's."""
    check(len(rows) == len(objects), 'table has %d rows, JSON %d objects' % (len(rows), len(objects)))
    for row, o in zip(rows, objects):
        f = row['file']
        check(f == o['file'], 'row %s against JSON %s' % (f, o['file']))
        for n in names:
            want = o.get('series', {}).get(n)
            check(numeric(row[n]) == jsonvalue(want), '%s: %s %r, JSON %r' % (f, n, row[n], want))
        if 'error' in o:
            check(row['status'] == o['error'], '%s: status %r, JSON error %r' % (f, row['status'], o['error']))
            check(all(row[c] == '' for c in ('mode', 'a', 'volume', 'rms_two_theta')), f + ': a failed row has values')
            continue
        check(row['status'] == 'ok', f + ': status ' + row['status'])
        check(row['title'] == o['title'], f + ': title')
        check(row['mode'] == o['mode'], f + ': mode %s, JSON %s' % (row['mode'], o['mode']))
        check(int(row['lines']) == o['lines'] and int(row['freedom']) == o['freedom'], f + ': lines, freedom')
        cell = o['cell']
        for p in ('a', 'b', 'c', 'alpha', 'beta', 'gamma', 'volume'):
            c = cell[p]
            check(numeric(row[p]) == c['value'], '%s: %s %r, JSON %r' % (f, p, row[p], c['value']))
            # A tied parameter has the esd of the one it equals, a fixed one none (the silicon
            # cell is cubic: b and c equal a, the angles are fixed).
            esd = cell['a']['esd'] if p in ('b', 'c') else None if c['held'] else c['esd']
            check(numeric(row[p + '_esd']) == jsonvalue(esd), '%s: %s_esd %r, JSON %r' % (f, p, row[p + '_esd'], esd))
        refined = []
        for t, term in o['terms'].items():
            value = term.get('value') if term.get('refined') or term.get('known') else None
            esd = term.get('esd') if term.get('refined') else None
            check(numeric(row[t]) == jsonvalue(value), '%s: %s %r, JSON %r' % (f, t, row[t], value))
            check(numeric(row[t + '_esd']) == jsonvalue(esd), '%s: %s_esd %r, JSON %r' % (f, t, row[t + '_esd'], esd))
            if term.get('refined'):
                refined.append(t)
        check(row['terms'] == ' '.join(refined), f + ': terms %r, refined %r' % (row['terms'], refined))
        check(numeric(row['rms_two_theta']) == o['rms_two_theta'], f + ': rms')
        check(numeric(row['chi2_nu']) == jsonvalue(o['chisq_per_freedom']), f + ': chi2_nu')
        check(row['warnings'] == ' '.join(w['kind'] for w in o['warnings']), f + ': warnings')


def readtable(path):
    raw = open(path, 'rb').read()
    check(raw.endswith(b'\r\n') and raw.count(b'\n') == raw.count(b'\r\n'), path + ': a record does not end in CR LF')
    return list(csv.DictReader(io.StringIO(raw.decode('utf-8'), newline='')))


def whole_series(program, folder, tmp):
    series = dict((r['file'], float(r['temperature_K'])) for r in csv.DictReader(open(os.path.join(folder, 'temperatures.csv'))))
    files = sorted(series)
    check(len(files) == 30, 'the example has %d files' % len(files))
    out = lambda n: os.path.join(tmp, n)
    r = run(program, ['--series', 'temperatures.csv', '--table', out('t.csv'), '--json', out('j.json'),
                      '--cif', out('c.cif'), '--series-plot', out('p.svg')] + files, folder)
    check(r.returncode == 0, 'whole series: exit %d: %s' % (r.returncode, r.stderr.decode()))
    console = r.stdout.decode()
    for f in files:
        check('  file          %s\n  temperature_K %s\n' % (f, repr(series[f]).rstrip('0').rstrip('.')) in console,
              f + ': the console block lacks its temperature')
    document = json.load(open(out('j.json')))
    check(document.get('schema') == 'torvanew/2', 'JSON schema %r' % document.get('schema'))
    objects = document['data_sets']
    for o in objects:
        check(o.get('series') == {'temperature_K': series[o['file']]}, o['file'] + ': JSON series %r' % o.get('series'))
    rows = readtable(out('t.csv'))
    check(list(rows[0].keys())[:5] == ['file', 'block', 'title', 'temperature_K', 'status'], 'table head %r' % list(rows[0].keys())[:5])
    tablematchesjson(rows, objects, ['temperature_K'])

    # The CIF by the command line's own reader-back: validated against the dictionaries, every
    # value against the JSON.
    cli_check.check_cif(out('c.cif'), out('j.json'))
    faults.extend(cli_check.failures)
    doc = gemmi.cif.read(out('c.cif'))
    check(len(doc) == 30, 'CIF has %d blocks' % len(doc))
    for block, row in zip(doc, rows):
        check(block.name == row['block'], 'table block %s, CIF block %s' % (row['block'], block.name))
        t = block.find_value('_diffrn_ambient_temperature')
        check(t is not None and float(t) == series[row['file']], '%s: _diffrn_ambient_temperature %r' % (block.name, t))

    # The README shows this run: the table's head and the plot.
    root_dir = os.path.join(folder, '..', '..')
    readme = open(os.path.join(root_dir, 'README.md'), encoding='utf-8').read()
    head = open(out('t.csv'), encoding='utf-8', newline='').read().split('\r\n')[:3]
    check(''.join('    ' + l + '\n' for l in head) in readme, "README: the table's head is not this run's")
    shown = os.path.join(root_dir, 'docs', 'silicon_series.svg')
    check(open(shown, 'rb').read() == open(out('p.svg'), 'rb').read(), 'docs/silicon_series.svg is not this run\'s plot')

    svg = out('p.svg')
    png = subprocess.run(['rsvg-convert', svg, '-o', out('p.png')], capture_output=True)
    check(png.returncode == 0 and os.path.getsize(out('p.png')) > 0, 'the series plot does not render: %s' % png.stderr)
    ns = '{http://www.w3.org/2000/svg}'
    root = ET.parse(svg).getroot()
    panels = [g.get('data-parameter') for g in root.iter(ns + 'g') if g.get('data-parameter')]
    check(panels == ['a', 'volume'], 'a cubic series plots %r, not a and volume' % panels)
    marked = [e.get('data-file') for e in root.iter() if e.get('data-file')]
    check(sorted(set(marked)) == files, 'the plot marks %d files' % len(set(marked)))
    return files


def faulty_series(program, folder, tmp, files):
    # Line 3 holds no number, SI_0380K.TVA has no row, line 5 names a file that is not in the run;
    # temperature_C and a name without an item show the conversion and the data reduction text.
    with open(os.path.join(tmp, 's.csv'), 'w', newline='') as f:
        f.write('file,temperature_C,humidity\r\n')
        f.write('SI_0300K.TVA,22.5,40\r\n')
        f.write('SI_0340K.TVA,warm,41\r\n')
        f.write('SI_0420K.TVA,-10,42\r\n')
        f.write('NOWHERE.TVA,5,43\r\n')
    run_files = ['SI_0300K.TVA', 'SI_0340K.TVA', 'SI_0380K.TVA', 'SI_0420K.TVA']
    s = os.path.join(tmp, 's.csv')
    r = run(program, ['--series', s, '--table', '-', '--cif', os.path.join(tmp, 's.cif')] + run_files, folder)
    check(r.returncode == 1, 'faulty series: exit %d' % r.returncode)
    err = r.stderr.decode()
    for want in (s + ':3: ', s + ': no row names SI_0380K.TVA', s + ':5: '):
        check(want in err, 'faulty series: no complaint %r in %r' % (want, err))
    rows = readtable_text(r.stdout.decode('utf-8'))
    check([x['status'] == 'ok' for x in rows] == [True, False, False, True], 'statuses %r' % [x['status'] for x in rows])
    check(rows[0]['temperature_C'] == '22.5' and rows[0]['humidity'] == '40', 'first row series %r' % rows[0])
    check(rows[1]['status'].startswith(s + ':3: '), 'a failed row: status %r' % rows[1]['status'])
    doc = gemmi.cif.read(os.path.join(tmp, 's.cif'))
    check(len(doc) == 2, 'faulty series: %d CIF blocks, not 2' % len(doc))
    if len(doc) == 2:
        check(doc[0].find_value('_diffrn_ambient_temperature') == '295.65', '22.5 C is not 295.65 K')
        check(doc[1].find_value('_diffrn_ambient_temperature') == '263.15', '-10 C is not 263.15 K')
        reduction = gemmi.cif.as_string(doc[0].find_value('_pd_proc_info_data_reduction'))
        check('humidity = 40' in reduction, 'humidity not in the data reduction text: %r' % reduction)

    # GPa to kPa, and no series file: the plot against the order of the data sets.
    # A series file that fails as a whole: said once, every data set fails with it.
    with open(os.path.join(tmp, 'e.csv'), 'w') as f:
        f.write('file,temperature_K\n')
    r = run(program, ['--series', os.path.join(tmp, 'e.csv'), '--table', '-', 'SI_0300K.TVA', 'SI_0340K.TVA'], folder)
    err = r.stderr.decode().splitlines()
    check(r.returncode == 1 and err == ['torvanew: ' + os.path.join(tmp, 'e.csv') + ':2: no row after the header'], 'empty series: %r' % err)
    check([x['status'] for x in readtable_text(r.stdout.decode())] == [os.path.join(tmp, 'e.csv') + ':2: no row after the header'] * 2,
          'empty series: the rows do not carry its error')

    # A second temperature has no item of its own: the data reduction text.
    with open(os.path.join(tmp, 'p.csv'), 'w') as f:
        f.write('file,pressure_GPa,temperature_K,temperature_C\nSI_0300K.TVA,1.25,300,26.85\n')
    r = run(program, ['--series', os.path.join(tmp, 'p.csv'), '--cif', '-', 'SI_0300K.TVA'], folder)
    check(r.returncode == 0, 'pressure: exit %d %s' % (r.returncode, r.stderr))
    doc = gemmi.cif.read_string(r.stdout.decode())
    check(doc[0].find_value('_diffrn_ambient_pressure') == '1250000', '1.25 GPa: %r' % doc[0].find_value('_diffrn_ambient_pressure'))
    check(doc[0].find_value('_diffrn_ambient_temperature') == '300', 'temperature_K: %r' % doc[0].find_value('_diffrn_ambient_temperature'))
    check('temperature_C = 26.85' in gemmi.cif.as_string(doc[0].find_value('_pd_proc_info_data_reduction')),
          'the second temperature is not in the data reduction text')
    with open(os.path.join(tmp, 'p.cif'), 'wb') as f:
        f.write(r.stdout)
    cli_check.validate(os.path.join(tmp, 'p.cif'))
    faults.extend(f for f in cli_check.failures if f not in faults)
    r = run(program, ['--series-plot', os.path.join(tmp, 'o.svg'), 'SI_0300K.TVA', 'NONE.TVA'], folder)
    check(r.returncode == 1, 'order plot: exit %d' % r.returncode)
    png = subprocess.run(['rsvg-convert', os.path.join(tmp, 'o.svg'), '-o', os.path.join(tmp, 'o.png')], capture_output=True)
    check(png.returncode == 0, 'the plot against the order does not render')
    check('1 failed' in open(os.path.join(tmp, 'o.svg'), encoding='utf-8').read(), 'the failed data set is not counted')

    # An output must not overwrite the series file, a data set or another output; nothing is written then.
    for args, option in ((['--series', 'temperatures.csv', '--table', 'temperatures.csv'], b'--table'),
                         (['--series-plot', 'SI_0300K.TVA'], b'--series-plot'),
                         (['--cif', os.path.join(tmp, 'x.out'), '--table', os.path.join(tmp, 'x.out')], b'--table'),
                         (['--table', os.path.join(tmp, 'y.out'), '--series-plot', os.path.join(tmp, 'y.out')], b'--series-plot')):
        r = run(program, args + ['SI_0300K.TVA'], folder)
        check(r.returncode == 2 and r.stderr.startswith(b'torvanew: ' + option + b': '), '%s: exit %d %r' % (args, r.returncode, r.stderr))
    check(not os.path.exists(os.path.join(tmp, 'x.out')) and not os.path.exists(os.path.join(tmp, 'y.out')),
          'a usage error wrote an output')


def readtable_text(text):
    return list(csv.DictReader(io.StringIO(text, newline='')))


def main():
    program, folder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as tmp:
        files = whole_series(program, folder, tmp)
        faulty_series(program, folder, tmp, files)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
