#!/usr/bin/env python3
"""Checks the silicon series of examples/silicon_series: make_series.py writes those very bytes,
its closed-form cell agrees with a numerical integral of the published expansion coefficient,
and the program (default terms) refines every file to its generating cell within 3 esd.

    silicon_check.py TORVANEW EXAMPLE_FOLDER
"""
import filecmp
import json
import math
import os
import subprocess
import sys
import tempfile


def main():
    program, folder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sys.dont_write_bytecode = True  # no __pycache__ left in the example's folder
    sys.path.insert(0, folder)
    import make_series as ms
    faults = []

    # Okada and Tokumaru's alpha(T), integrated by Simpson's rule from T0: the closed form's check.
    def alpha(t):
        return (3.725 * (1 - math.exp(-5.88e-3 * (t - 124))) + 5.548e-4 * t) * 1e-6
    for t in ms.TEMPERATURES:
        n = 2000
        h = (t - ms.T0) / n
        s = alpha(ms.T0) + alpha(t) + sum((4 if i % 2 else 2) * alpha(ms.T0 + i * h) for i in range(1, n))
        a = ms.A0 * math.exp(s * h / 3)
        if abs(a - ms.cell(t)) > 1e-12:
            faults.append('%d K: closed form %.12f, quadrature %.12f' % (t, ms.cell(t), a))

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(folder, 'make_series.py'), tmp], check=True)
        names = sorted(os.listdir(tmp))
        if len(names) != 31:
            faults.append('make_series.py wrote %d files, not 30 and the series file' % len(names))
        for name in names:
            if not filecmp.cmp(os.path.join(tmp, name), os.path.join(folder, name), shallow=False):
                faults.append(name + ' differs from what make_series.py writes')

        files = [ms.name(t) for t in ms.TEMPERATURES]
        json_path = os.path.join(tmp, 'out.json')
        r = subprocess.run([program, '--json', json_path] + files, cwd=folder, capture_output=True, text=True)
        if r.returncode != 0:
            faults.append('torvanew exit %d: %s' % (r.returncode, r.stderr))
        else:
            previous = 0
            for o in json.load(open(json_path))['data_sets']:
                t = ms.TEMPERATURES[files.index(o['file'])]
                a = o['cell']['a']
                z = (a['value'] - ms.cell(t)) / a['esd']
                if abs(z) > 3:
                    faults.append('%s: a = %r, generated %.9f, %.2f esd off' % (o['file'], a['value'], ms.cell(t), z))
                # 40 K raise a by about 8e-4 A, twenty esds: the series rises at every step.
                if a['value'] <= previous:
                    faults.append('%s: a = %r does not rise' % (o['file'], a['value']))
                previous = a['value']
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
