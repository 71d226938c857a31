"""The warnings of each data set in two JSON files of torvanew (automatic mode, the cell alone), as
the rows of a Markdown table: data set, mode, refined terms, warnings."""
import json
import re
import sys


def row(d, mode):
    terms = [p for p in d['parameters'] if not re.fullmatch('d[A-F]', p)]
    items = []
    for w in d['warnings']:
        k, m = w['kind'], w['message']
        if k == 'correlation':
            g = re.match(r'(\S+) and (\S+) are correlated, rho = (\S+):', m)
            items.append('correlation %s/%s %s' % g.groups())
        elif k == 'outlier':
            g = re.match(r'line (.+?) at .*: t = (\S+),', m)
            items.append('outlier %s (t = %s)' % g.groups())
        elif k == 'leverage':
            items.append('leverage ' + re.match(r'line (.+?) at ', m).group(1))
        else:
            items.append(k.replace('_', ' '))
    return '| `%s` | %s | %s | %s |' % (d['file'], mode, ', '.join(['cell'] + terms).replace('_', ' '),
                                       '; '.join(items) or 'none')


auto, alone = (json.load(open(f))['data_sets'] for f in sys.argv[1:3])
print('| Data set | Mode | Refined | Warnings |')
print('|---|---|---|---|')
for a, c in zip(auto, alone):
    print(row(a, 'automatic'))
    print(row(c, 'cell alone'))
