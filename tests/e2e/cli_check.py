#!/usr/bin/env python3
"""Reads back what the command line wrote, with references of its own: Python's json, gemmi for
the CIF, and the classic report's fixed fields.

    cli_check.py cif FILE.cif FILE.json      every value and esd of the CIF against the JSON
    cli_check.py report FILE.OUT FILE.json   every number of the report against the JSON

The value(esd) text is worked out here again, with Python's decimal module, from the JSON's full
numbers: two digits of the esd when they are 10 to 19, else one; the value rounded half away from
zero to the esd's last place. Prints one line per data set checked; exit status 1 on a mismatch.
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal, ROUND_HALF_UP

import gemmi

failures = []


def fail(what):
    failures.append(what)


def rule_of_19(value, esd):
    e = Decimal(repr(esd))
    lead = e.adjusted()
    place = lead - 1
    digits = e.scaleb(-place).quantize(Decimal(1), ROUND_HALF_UP)
    if digits == 100:
        digits, place = Decimal(10), place + 1
    elif not 10 <= digits <= 19:
        place = lead
        digits = e.scaleb(-place).quantize(Decimal(1), ROUND_HALF_UP)
        if digits == 10:
            digits, place = Decimal(1), place + 1
    units = Decimal(repr(value)).scaleb(-place).quantize(Decimal(1), ROUND_HALF_UP)
    if place >= 0:
        text = str(int(units) * 10 ** place)
        esd_text = str(int(digits) * 10 ** place)
    else:
        text = format(units.scaleb(place), 'f')
        esd_text = str(int(digits))
    if text.startswith('-') and Decimal(text) == 0:
        text = text[1:]
    return '%s(%s)' % (text, esd_text)


def near(a, b, decimals):
    """a as printed with `decimals` places stands for b."""
    return abs(a - b) <= 0.5 * 10.0 ** -decimals * (1 + 1e-9) + 1e-12 * abs(b)


SYSTEMS = {1: 'triclinic', 2: 'monoclinic', 3: 'orthorhombic', 5: 'trigonal', 6: 'tetragonal', 7: 'cubic'}
CELL = [('a', '_cell_length_a'), ('b', '_cell_length_b'), ('c', '_cell_length_c'),
        ('alpha', '_cell_angle_alpha'), ('beta', '_cell_angle_beta'), ('gamma', '_cell_angle_gamma'),
        ('volume', '_cell_volume')]


DICTIONARIES = [os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'cif', name)
                for name in ('ddl1_cif_core.dic', 'ddl1_cif_pd.dic')]


def validate(cif_path):
    """gemmi validate against the core and powder dictionaries: nothing but the notes on the
    program's own _[local]_ items."""
    for d in DICTIONARIES:
        if not os.path.exists(d):
            fail('dictionary %s is missing (tests/cif)' % d)
            return
    gemmi_program = shutil.which('gemmi')
    if gemmi_program is None:
        fail('the gemmi program is not installed (apt-get install gemmi): the CIF cannot be validated')
        return
    args = [gemmi_program, 'validate']
    for d in DICTIONARIES:
        args += ['-d', d]

    def run(path):
        r = subprocess.run(args + [path], capture_output=True, text=True)
        complaints = [l for l in (r.stdout + r.stderr).splitlines()
                      if l.strip() and not re.fullmatch(r'Note: unknown tag in \S+: _\[local\]_\S+', l.strip())]
        return r.returncode, complaints
    status, complaints = run(cif_path)
    if status < 0:
        # gemmi 0.5.7's validate dies now and then (SIGSEGV in Block::find_pair_item, a different
        # block each run) when two dictionaries are loaded and reflections link to peaks; with the
        # two read as one dictionary it does not. The verdict is then that dictionary's.
        with tempfile.TemporaryDirectory() as tmp:
            merged = os.path.join(tmp, 'core_and_pd.dic')
            texts = [open(d, encoding='latin-1').read() for d in DICTIONARIES]
            # Each dictionary opens with a block of that name; one file may hold it once.
            texts[1] = texts[1].replace('data_on_this_dictionary', 'data_on_this_dictionary_pd', 1)
            with open(merged, 'w', encoding='latin-1') as f:
                f.write('\n'.join(texts))
            args = [gemmi_program, 'validate', '-d', merged]
            status, complaints = run(cif_path)
    if status != 0 or complaints:
        fail('%s: gemmi validate: exit %d, %s' % (cif_path, status, complaints))


def datasets(json_path):
    """The data sets of the JSON document, {"schema": "torvanew/2", "data_sets": [...]}."""
    doc = json.load(open(json_path, encoding='utf-8'))
    if not isinstance(doc, dict) or doc.get('schema') != 'torvanew/2' or not isinstance(doc.get('data_sets'), list):
        fail('%s: not a torvanew/2 document' % json_path)
        return []
    return doc['data_sets']


# How a term's value as quoted moves with its fit coefficient e: zero shift and displacement are
# linear in e, the absorption coefficient goes as 1/e, the divergence as sqrt(-e).
def term_sign(term, value, e):
    if term == 'transparency':
        return math.copysign(1, -value / e)
    if term == 'flat_specimen':
        return 1 if value is None else -1
    return math.copysign(1, value / e)


# The coefficients of 1/d^2 that each cell term of the fit moves, by crystal system.
MOVES = {7: {'dA': 'ABC'}, 6: {'dA': 'AB', 'dC': 'C'}, 4: {'dA': 'ABF', 'dC': 'C'}, 5: {'dA': 'ABC', 'dD': 'DEF'}}


def edge_gradients(cell):
    """d(a, b, c)/d(A..F) by central differences on the inverted reciprocal metric (numpy)."""
    import numpy as np
    a, b, c = (cell[k]['value'] for k in 'abc')
    ca, cb, cg = (math.cos(math.radians(cell[k]['value'])) for k in ('alpha', 'beta', 'gamma'))
    g = np.array([[a * a, a * b * cg, a * c * cb], [a * b * cg, b * b, b * c * ca], [a * c * cb, b * c * ca, c * c]])
    q = np.linalg.inv(g)
    coeff = [q[0, 0], q[1, 1], q[2, 2], 2 * q[1, 2], 2 * q[0, 2], 2 * q[0, 1]]

    def edges(x):
        m = np.array([[x[0], x[5] / 2, x[4] / 2], [x[5] / 2, x[1], x[3] / 2], [x[4] / 2, x[3] / 2, x[2]]])
        return np.sqrt(np.diag(np.linalg.inv(m)))
    grad = np.zeros((3, 6))
    for k in range(6):
        h = 1e-6 * max(abs(v) for v in coeff)
        up, down = list(coeff), list(coeff)
        up[k] += h
        down[k] -= h
        grad[:, k] = (edges(up) - edges(down)) / (2 * h)
    return grad


def expected_correlations(d):
    """(first, second, r) as the data reduction text should give them: pairs of refined terms,
    then each term with each free edge."""
    import numpy as np
    names = d['parameters']
    cov = np.array(d['covariance'])
    terms = [n for n in names if n in ('zero_shift', 'displacement', 'transparency', 'flat_specimen')]
    e = dict(zip(names, d['parameter_values']))
    sign = {}
    for t in terms:
        term = d['terms'][t]
        sign[t] = term_sign(t, None if t == 'flat_specimen' and 'coefficient' in term else term['value'], e[t])
    out = []
    for i, s in enumerate(terms):
        for t in terms[i + 1:]:
            x, y = names.index(s), names.index(t)
            out.append((s, t, sign[s] * sign[t] * cov[x, y] / math.sqrt(cov[x, x] * cov[y, y])))
    if not terms:
        return out
    cells = [n for n in names if n not in terms]
    moves = MOVES.get(d['system']['code'], {})
    grad = edge_gradients(d['cell'])
    for k, edge in enumerate('abc'):
        if d['cell'][edge]['held']:
            continue
        g = np.array([sum(grad[k, 'ABCDEF'.index(x)] for x in moves.get(n, n[1])) for n in cells])
        block = cov[:len(cells), :len(cells)]
        var = g @ block @ g
        for t in terms:
            j = names.index(t)
            out.append((t, edge, sign[t] * (g @ cov[:len(cells), j]) / math.sqrt(var * cov[j, j])))
    return out


TERM_TEXT = {'zero_shift': 'zero shift', 'displacement': 'specimen displacement',
             'transparency': 'specimen transparency', 'flat_specimen': 'flat specimen'}


# The parameters each crystal system ties to another: cubic, tetragonal, hexagonal axes, rhombohedral.
TIED = {7: {'b': 'a', 'c': 'a'}, 6: {'b': 'a'}, 4: {'b': 'a'},
        5: {'b': 'a', 'c': 'a', 'beta': 'alpha', 'gamma': 'alpha'}}


def digits(text):
    """The significant digits of a number's text."""
    mantissa = re.split('[eE]', text.lstrip('-'))[0].replace('.', '')
    return len(mantissa.strip('0')) or 1


def check_singles(json_path):
    """The F-test's F and P are single-precision values: each written as the shortest text that
    reads back to that float (numpy's float32 repr), not as the double it widens to."""
    import numpy as np
    raw = json.load(open(json_path, encoding='utf-8'), parse_float=str, parse_int=str)
    for d in raw['data_sets']:
        for step in d.get('ftest', []):
            for key in ('f', 'probability'):
                text = step[key]
                if text is None:
                    continue
                single = np.float32(text)
                if digits(text) > digits(str(single)):
                    fail('%s: ftest %s %s is not the shortest text of a float (%s)' % (d['file'], key, text, single))


def check_cif(cif_path, json_path):
    check_singles(json_path)
    validate(cif_path)
    with open(cif_path, 'rb') as f:
        if f.readline() != b'#\\#CIF_1.1\n':
            fail('%s: the first line is not #\\#CIF_1.1' % cif_path)
    sets = [d for d in datasets(json_path) if 'error' not in d]
    doc = gemmi.cif.read_file(cif_path)
    if len(doc) != len(sets):
        fail('%d blocks for %d refined data sets' % (len(doc), len(sets)))
        return
    for block, d in zip(doc, sets):
        where = d['file']
        conform = sorted((gemmi.cif.as_string(n), gemmi.cif.as_string(v)) for n, v in
                         block.find(['_audit_conform_dict_name', '_audit_conform_dict_version']))
        if conform != [('cif_core.dic', '2.5.0-dev.1'), ('cif_pd.dic', '1.0.2-dev.1')]:
            fail('%s: audit_conform %r' % (where, conform))
        # The title describes the specimen; a paper's title item has no place in a data block.
        if block.find_value('_publ_section_title') is not None:
            fail('%s: _publ_section_title written' % where)
        title = gemmi.cif.as_string(block.find_value('_pd_spec_description'))
        if title != d['title']:
            fail('%s: title %r, JSON %r' % (where, title, d['title']))
        for key, tag in CELL:
            text = block.find_value(tag)
            c = d['cell'][key]
            number = gemmi.cif.as_number(text)
            if c['undetermined']:
                # The lines do not fix it: unknown, and no esd in the JSON.
                if text != '?' or c['esd'] is not None:
                    fail('%s: %s %s (esd %r) for an undetermined parameter' % (where, tag, text, c['esd']))
                continue
            partner = TIED.get(d['system']['code'], {}).get(key)
            if c['held'] and partner:
                # Tied: the text of the parameter it equals, su and all (no su would read as exact).
                want = block.find_value(dict(CELL)[partner])
                if text != want:
                    fail('%s: %s %s for tied to %s %s' % (where, tag, text, partner, want))
                continue
            if c['held']:
                # Fixed (90, 120): the value itself, no su.
                decimals = len(text.split('.')[1]) if '.' in text else 0
                if '(' in text or not near(number, c['value'], decimals):
                    fail('%s: %s %s for held %r' % (where, tag, text, c['value']))
                continue
            if c['esd'] == 0:
                decimals = 6 if key in 'abc' else 4
                if text != format(Decimal(repr(c['value'])).quantize(Decimal(1).scaleb(-decimals), ROUND_HALF_UP), 'f'):
                    fail('%s: %s %s for an exact %r' % (where, tag, text, c['value']))
                continue
            want = rule_of_19(c['value'], c['esd'])
            if text != want:
                fail('%s: %s %s, want %s' % (where, tag, text, want))
            # The esd digits, read back in the value's units.
            m = re.fullmatch(r'(-?\d+)(?:\.(\d+))?\((\d+)\)', text)
            decimals = len(m.group(2) or '')
            esd_back = int(m.group(3)) * 10.0 ** -decimals
            if not (abs(esd_back - c['esd']) <= 0.55 * esd_back):
                fail('%s: %s esd %s for %r' % (where, tag, esd_back, c['esd']))
            if not near(number, c['value'], decimals) and not abs(number - c['value']) < esd_back:
                fail('%s: %s value %r for %r' % (where, tag, number, c['value']))
        if int(block.find_value('_cell_measurement_reflns_used')) != d['lines']:
            fail('%s: reflns_used' % where)
        two_thetas = [r['two_theta_obs'] for r in d['reflections']]
        for tag, want in (('_cell_measurement_theta_min', min(two_thetas) / 2),
                          ('_cell_measurement_theta_max', max(two_thetas) / 2),
                          ('_diffrn_radiation_wavelength', d['wavelength'])):
            if float(block.find_value(tag)) != want:
                fail('%s: %s %s, want %r' % (where, tag, block.find_value(tag), want))
        if block.find_value('_cell_measurement_wavelength') is not None:
            fail('%s: the wavelength also as _cell_measurement_wavelength' % where)
        system = block.find_value('_space_group_crystal_system')
        if d['system']['code'] == 4:
            if system is not None:
                fail('%s: crystal system given for hexagonal axes' % where)
        elif system != SYSTEMS[d['system']['code']]:
            fail('%s: crystal system %s' % (where, system))
        reduction = gemmi.cif.as_string(block.find_value('_pd_proc_info_data_reduction'))
        if 'Cohen' not in reduction or 'torvanew' not in reduction:
            fail('%s: reduction text names no method or program' % where)
        for name, key in (('zero shift', 'zero_shift'), ('specimen displacement', 'displacement'),
                          ('specimen transparency', 'transparency'), ('flat specimen', 'flat_specimen')):
            t = d['terms'][key]
            line = [l for l in reduction.split('\n') if l.strip().startswith(name + ':')]
            state = 'refined' if t['refined'] else 'known' if t['known'] else 'none'
            if len(line) != 1 or state not in line[0]:
                fail('%s: reduction line for %s: %s' % (where, name, line))
        for w in d['warnings']:
            if '\n  ' + w['message'] not in reduction:
                fail('%s: warning %r not in the data reduction text' % (where, w['kind']))
        for first, second, r in expected_correlations(d):
            line = '\n  %s with %s: ' % (TERM_TEXT[first], TERM_TEXT.get(second, second))
            at = reduction.find(line)
            if at < 0:
                fail('%s: no correlation line%s' % (where, line.rstrip()))
                continue
            quoted = float(reduction[at + len(line):].split('\n')[0])
            if abs(quoted - r) > 0.0005 + 1e-6:
                fail('%s:%s%s, want %.4f' % (where, line.rstrip(), quoted, r))
        # The lines: one peak each, its two-theta as read; each reflection linked to its peak.
        peaks = block.find(['_pd_peak_id', '_pd_peak_2theta_centroid', '_pd_peak_d_spacing',
                            '_[local]_pd_peak_2theta_corrected'])
        refln = block.find(['_refln_index_h', '_refln_index_k', '_refln_index_l', '_pd_refln_peak_id',
                            '_refln_d_spacing', '_[local]_refln_two_theta_calc'])
        if len(peaks) != len(d['reflections']) or len(refln) != len(d['reflections']):
            fail('%s: %d peaks, %d reflections for %d lines' % (where, len(peaks), len(refln), len(d['reflections'])))
        by_id = dict((p[0], p) for p in peaks)
        for row, r in zip(refln, d['reflections']):
            if [int(row[0]), int(row[1]), int(row[2])] != [r['h'], r['k'], r['l']]:
                fail('%s: indices %s' % (where, list(row)))
            peak = by_id.get(row[3])
            if peak is None:
                fail('%s: reflection %s links to no peak' % (where, list(row)))
                continue
            if float(peak[1]) != r['two_theta_obs']:
                fail('%s: peak %s at %s for %r' % (where, peak[0], peak[1], r['two_theta_obs']))
            for text, key, dec in ((peak[2], 'd_obs', 6), (peak[3], 'two_theta_corrected', 4),
                                   (row[4], 'd_calc', 6), (row[5], 'two_theta_calc', 4)):
                if r[key] is None:
                    if text != '?':
                        fail('%s: %s %s for no value' % (where, key, text))
                elif not near(float(text), r[key], dec):
                    fail('%s: %s %s for %r' % (where, key, text, r[key]))
        print('cif ok: %s' % where)


def as_text(latin1):
    """A report line's bytes as the JSON gives its title: UTF-8 where valid, else Latin-1."""
    raw = latin1.encode('latin-1').decode('utf-8', errors='surrogateescape')
    return ''.join(chr(ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in raw)


def fields(line, layout):
    """The numeric fields of a fixed-field line: layout alternates literal text and field widths."""
    out, p = [], 0
    for piece in layout:
        if isinstance(piece, str):
            if line[p:p + len(piece)] != piece:
                fail('report line %r: %r expected at column %d' % (line, piece, p))
            p += len(piece)
        else:
            out.append(line[p:p + piece])
            p += piece
    return out


def fits(value, width, decimals):
    """Whether a fixed field of the width shows the value: rounded half up to its decimals, with no
    zero before the point and no sign on a value that rounds to 0. No number fits no field."""
    if value is None or not math.isfinite(value):
        return False
    text = format(Decimal(value).quantize(Decimal(1).scaleb(-decimals), ROUND_HALF_UP), 'f')
    digits = text.lstrip('-')
    if digits.startswith('0.'):
        digits = digits[1:]
    sign = text.startswith('-') and Decimal(digits) != 0
    return len(digits) + sign <= width


def check_number(where, what, text, want, width, decimals):
    """A fixed field of the report against the JSON's value: the number it stands for, or asterisks
    across the field when the value does not fit it (or is no number)."""
    shown = text.strip()
    if '*' in shown:
        if text != '*' * width or fits(want, width, decimals):
            fail('%s: %s %r for %r, which an F%d.%d field shows' % (where, what, text, want, width, decimals))
    elif want is None or not math.isfinite(want):
        fail('%s: %s %r for no number' % (where, what, text))
    elif not near(float(shown), want, decimals):
        fail('%s: %s %r for %r' % (where, what, text, want))


def check_report(report_path, json_path):
    # A data set that could not be read has no report; a refused or failed one has its head.
    sets = [d for d in datasets(json_path)
            if not d.get('error', 'data set refused').startswith(('line ', 'cannot be ', 'a folder'))]
    lines = open(report_path, encoding='latin-1', newline='').read().split('\r\n')
    heads = [i for i, l in enumerate(lines) if l == ' Refined Cell Dimensions by Cohen s Method of Least Squares']
    if len(heads) != len(sets):
        fail('%d reports for %d data sets' % (len(heads), len(sets)))
        return
    for n, d in enumerate(sets):
        start = heads[n] - 2
        end = heads[n + 1] - 2 if n + 1 < len(heads) else len(lines)
        rep = lines[start:end]
        where = d['file']
        if as_text(rep[0]).rstrip(' ') != d.get('title', as_text(rep[0]).rstrip(' ')):
            fail('%s: report title %r' % (where, rep[0]))
        if 'error' in d:
            said = []
            for k, l in enumerate(rep):
                if l.lstrip().startswith(('Data set refused: ', 'Refinement failed: ')):
                    # A free-form line longer than its record goes on in the next, after one blank.
                    text = l.strip()
                    while k + 1 < len(rep) and rep[k + 1].startswith(' ') and len(text) < len(d['error']):
                        k += 1
                        text += rep[k][1:]
                    said.append(text.rstrip())
            error = d['error']
            if error.startswith('data set refused: '):
                ok = said == ['D' + error[1:]]
            else:
                ok = error.startswith('refinement failed: ') and len(said) == 1 and said[0].startswith('Refinement failed: ')
            if not ok:
                fail('%s: report %s for error %r' % (where, said, error))
            print('report ok: %s (%s)' % (where, error))
            continue
        i = next(k for k, l in enumerate(rep) if l.lstrip().startswith('Freedom = '))
        if int(rep[i].split('=')[1]) != d['freedom']:
            fail('%s: freedom' % where)
        m = len(d['parameters'])
        for j in range(m):
            value, sd = fields(rep[i + 2 + j], [' ', 12, '  +-', 12])
            check_number(where, 'parameter %d' % j, value, d['parameter_values'][j], 12, 6)
            check_number(where, 'uncertainty %d' % j, sd, math.sqrt(d['covariance'][j][j]), 12, 6)
            if d['covariance'][j] != [row[j] for row in d['covariance']]:
                fail('%s: covariance not symmetric' % where)
            if abs(d['correlation'][j][j] - 1) > 1e-15:
                fail('%s: correlation diagonal' % where)
        k = next(k for k, l in enumerate(rep) if l == ' Refined Cell Dimensions')
        # The fixed fields of the refined cell's layouts (a value too wide is asterisks).
        cell_line, angle_line, error_line, angle_error_line, volume_line = (rep[k + 1], rep[k + 2], rep[k + 3],
                                                                             rep[k + 4], rep[k + 6])
        lengths = fields(cell_line, [' a     = ', 9, ' A,    b    = ', 9, ' A,    c     =    ', 9])
        angles = fields(angle_line, [' Alpha = ', 8, ' Deg.,  Beta = ', 8, ' Deg.,  Gamma = ', 8])
        errors = fields(error_line, [' Std. Errors in a, b and c are', 9, ',', 9, ' and', 9])
        angle_errors = fields(angle_error_line, [' Std. Errors in Alpha, Beta and Gamma are', 7, ',', 7, ' and', 7])
        volume = fields(volume_line, [' Volume = ', 11, ' A**3, Std. Error = ', 8])
        printed = [(x, 9, 6) for x in lengths] + [(x, 8, 4) for x in angles] + [(volume[0], 11, 4)]
        printed_esd = [(x, 9, 6) for x in errors] + [(x, 7, 4) for x in angle_errors] + [(volume[1], 8, 4)]
        for (key, _), (text, w, dec), (etext, ew, edec) in zip(CELL, printed, printed_esd):
            c = d['cell'][key]
            check_number(where, key, text, c['value'], w, dec)
            # The report keeps the dialog's layout, an esd for every parameter; the JSON has
            # none for one the lines do not determine.
            if not c['held'] and not c['undetermined']:
                check_number(where, 'esd of ' + key, etext, c['esd'], ew, edec)
        zero = next(l for l in rep if l.startswith(' Zero = '))
        ssd = next(l for l in rep if l.startswith(' SSD  = '))
        mu = next(l for l in rep if l.startswith(' mu   = '))
        for key, (value, sd), w, dec in (
                ('zero_shift', fields(zero, [' Zero = ', 7, ' Deg 2Th, S.D. Zero = ', 7]), 7, 4),
                ('displacement', fields(ssd, [' SSD  = ', 7, ' mm,      S.D. SSD  = ', 7]), 7, 4),
                ('transparency', fields(mu, [' mu   = ', 7, ' (1/mm)   S.D. mu   = ', 7]), 7, 2)):
            t = d['terms'][key]
            want = t['value'] if (t['refined'] or t['known']) else 0.0
            check_number(where, key, value, want, w, dec)
            if t['refined'] and not t['undetermined']:
                check_number(where, 'esd of ' + key, sd, t['esd'], w, dec)
        t = d['terms']['flat_specimen']
        divergence = [l for l in rep if l.startswith(' Equatorial Divergence is about')]
        if t['refined'] and t['unit'] == 'deg':
            if len(divergence) != 1:
                fail('%s: divergence %s for %r' % (where, divergence, t['value']))
            else:
                text, = fields(divergence[0], [' Equatorial Divergence is about', 8])
                check_number(where, 'divergence', text, t['value'], 8, 4)
        h = next(k for k, l in enumerate(rep) if l.startswith(' n = '))
        if int(rep[h][5:]) != d['lines']:
            fail('%s: n' % where)
        table = rep[h + 3:h + 3 + d['lines']]
        for row, r in zip(table, d['reflections']):
            f = [row[1:4], row[4:7], row[7:10], row[10:19], row[19:28], row[28:37], row[37:45], row[45:56], row[56:67]]
            if [int(f[0]), int(f[1]), int(f[2])] != [r['h'], r['k'], r['l']]:
                fail('%s: table indices %r' % (where, row))
            for text, key, dec in ((f[3], 'two_theta_obs', 4), (f[4], 'two_theta_corrected', 4),
                                   (f[5], 'two_theta_calc', 4), (f[7], 'd_obs', 6), (f[8], 'd_calc', 6)):
                check_number(where, key, text, r[key], len(text), dec)
        print('report ok: %s' % where)


def main():
    kind, path, json_path = sys.argv[1:4]
    {'cif': check_cif, 'report': check_report}[kind](path, json_path)
    for f in failures:
        print('FAIL ' + f)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
