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
import re
import sys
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


def check_cif(cif_path, json_path):
    sets = [d for d in json.load(open(json_path, encoding='utf-8')) if 'error' not in d]
    doc = gemmi.cif.read_file(cif_path)
    if len(doc) != len(sets):
        fail('%d blocks for %d refined data sets' % (len(doc), len(sets)))
        return
    for block, d in zip(doc, sets):
        where = d['file']
        title = gemmi.cif.as_string(block.find_value('_publ_section_title'))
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
            if c['held']:
                # Tied to another parameter (the other's digits) or fixed (the value itself); no esd.
                partners = [block.find_value(t).split('(')[0] for _, t in CELL[:CELL.index((key, tag))]]
                decimals = len(text.split('.')[1]) if '.' in text else 0
                if '(' in text or not (text in partners or near(number, c['value'], decimals)):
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
                          ('_cell_measurement_wavelength', d['wavelength'])):
            if float(block.find_value(tag)) != want:
                fail('%s: %s %s, want %r' % (where, tag, block.find_value(tag), want))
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
        rows = block.find(['_refln_index_h', '_refln_index_k', '_refln_index_l', '_refln_d_spacing',
                           '_[local]_refln_two_theta_obs', '_[local]_refln_two_theta_corrected',
                           '_[local]_refln_two_theta_calc', '_[local]_refln_d_obs'])
        if len(rows) != len(d['reflections']):
            fail('%s: %d loop rows for %d lines' % (where, len(rows), len(d['reflections'])))
        for row, r in zip(rows, d['reflections']):
            if [int(row[0]), int(row[1]), int(row[2])] != [r['h'], r['k'], r['l']]:
                fail('%s: indices %s' % (where, list(row)))
            for i, key, dec in ((3, 'd_calc', 6), (4, 'two_theta_obs', 4), (5, 'two_theta_corrected', 4),
                                (6, 'two_theta_calc', 4), (7, 'd_obs', 6)):
                if r[key] is None:
                    if row[i] != '?':
                        fail('%s: %s %s for no value' % (where, key, row[i]))
                elif not near(float(row[i]), r[key], dec):
                    fail('%s: %s %s for %r' % (where, key, row[i], r[key]))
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
    sets = [d for d in json.load(open(json_path, encoding='utf-8'))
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
