#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target under fuzz/corpus/ from the worked cases, the
measured data sets and the examples (run from the repository root; SHARED names the shared folder).
The corpus also keeps the inputs of past findings (finding-*), written by hand: keep them.
Targets named as arguments get their seeds alone (fuzz/seeds.py command_line); none: all."""
import os
import random
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
shared = os.environ.get("SHARED", os.path.join(root, "..", "shared"))
out = os.path.join(root, "fuzz", "corpus")


only = set(sys.argv[1:])


def put(target, name, data):
    if only and target not in only:
        return
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


texts = []  # (label, bytes) for the reader target
cases = os.path.join(shared, "cases")
for case in sorted(os.listdir(cases)):
    folder = os.path.join(cases, case)
    if not os.path.isfile(os.path.join(folder, "stdin")):
        continue
    answers = read(os.path.join(folder, "stdin"))
    parts = [answers]
    files = os.path.join(folder, "files")
    for name in sorted(os.listdir(files)) if os.path.isdir(files) else []:
        p = os.path.join(files, name)
        if name == ".keep" or not os.path.isfile(p) or os.path.getsize(p) > 8000:
            continue
        parts.append(name.encode() + b"\n" + read(p))
        texts.append((case + "-" + name, read(p)))
    put("program", case, b"\0".join(parts))
    texts.append((case + "-stdin", answers))

defaults = b"\n\nn\n1\nn\n"
for folder in (os.path.join(shared, "realdata"), os.path.join(root, "examples")):
    if not os.path.isdir(folder):
        continue
    for name in sorted(os.listdir(folder)):
        if name.upper().endswith(".TVA"):
            data = read(os.path.join(folder, name))
            put("program", "data-" + name, defaults + b"\0TORVA.TVA\n" + data)
            texts.append(("data-" + name, data))

hand = [
    b"0,0,0\n", b"0 0 0\n", b"0\n\n0 0\n", b"1.5+3 2d3 -4.5E-2\n", b"3*1.0/\n", b"2*,5\n",
    b"'it''s' \"a,b\"\n", b"1 1 1 20.5 1\n1 1\n0 30.1 2\n", b"1,,3\n", b",5\n", b"1 2 3 4.5 6 7 8\n",
    b"12\x1a\n\x1a\n", b"2.0\n", b"y\n", b"  yes\n", b"\r\n\r\n1 0 0 10 1\r\n", b"0*5\n", b"2*3*4\n",
]
for i, h in enumerate(hand):
    texts.append(("hand%02d" % i, h))
# Each distinct text once, under the reads that meet it: answers under the console lists (0 to
# 5), data sets under the file lists (6 to 9); the hand-made ones under every list.
seen = set()
for label, data in texts:
    if data in seen or len(data) > 2000:
        continue
    seen.add(data)
    answers = label.endswith("-stdin")
    hand_made = label.startswith("hand")
    for k in range(10):
        if hand_made or (k < 6) == answers:
            put("free_input", "%d-%s" % (k, label), bytes([k]) + data)

rng = random.Random(20240611)
for i in range(40):
    put("fixed_output", "random%02d" % i, bytes(rng.randrange(256) for _ in range(rng.randrange(8, 160))))

# The command line: arguments one per line, then the data set files.
data_sets = []
for folder in (os.path.join(root, "examples"), os.path.join(shared, "realdata")):
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.upper().endswith(".TVA") and os.path.getsize(os.path.join(folder, name)) <= 16000:
            data_sets.append((name, read(os.path.join(folder, name))))
for case in sorted(os.listdir(cases)):
    files = os.path.join(cases, case, "files")
    for name in sorted(os.listdir(files)) if os.path.isdir(files) else []:
        p = os.path.join(files, name)
        if name.upper().endswith(".TVA") and os.path.isfile(p) and os.path.getsize(p) <= 8000:
            data_sets.append((case + "-" + name, read(p)))
option_sets = [
    ["--json", "out.json", "--cif", "out.cif", "--report", "out.rep"],
    ["--terms", "none", "--json", "-"],
    ["--terms", "zero,displacement", "--cif", "-", "--json", "out.json"],
    ["--terms=transparency,flat", "--json=out.json", "--cif=out.cif"],
    ["--known", "zero=0.01,displacement=0.02,mu=10,thickness=0.5,slit=1", "--json", "out.json", "--cif", "out.cif"],
    ["--terms", "auto", "--report", "out.rep", "--json", "out.json", "--cif", "out.cif", "--plot", "plots"],
]
seen_data = set()
for i, (name, data) in enumerate(data_sets):
    if data in seen_data:
        continue
    seen_data.add(data)
    opts = option_sets[i % len(option_sets)]
    args = opts + [name]
    put("command_line", "one-%s" % name, "\n".join(args).encode() + b"\0" + name.encode() + b"\n" + data)
    put("data_set_reader", name, data)
# several data sets, one missing, one refused; usage errors
some = data_sets[:3]
files = b"".join(b"\0" + n.encode() + b"\n" + d for n, d in some)
names = [n for n, _ in some]
put("command_line", "several", "\n".join(option_sets[0] + names + ["missing.tva"]).encode() + files)
# a series: its file beside the data sets, one row that names none, the table to standard output
series = b"file,temperature_C,humidity\n" + b"".join(n.encode() + b",%d.5,40\n" % (20 + k) for k, n in enumerate(names))
put("command_line", "series", "\n".join(["--series", "s.csv", "--table", "-", "--series-plot", "s.svg", "--cif", "out.cif"] +
                                        names).encode() + files + b"\0s.csv\n" + series + b"nowhere.tva,1,2\n")
put("command_line", "usage-term", b"--terms\nzero_shift\nx.tva")
put("command_line", "usage-known", b"--terms\nzero\n--known\nzero=1\nx.tva")
put("command_line", "usage-option", b"--bogus\nx.tva")
put("command_line", "help", b"--help")
put("command_line", "four-values", b"--json\n-\nf.tva\0f.tva\nT\n1.54056 240\n7\n3*5.64 3*90\n1 1 1 27.3\n2 0 0 31.7\n"
    b"2 2 0 45.4\n3 1 1 53.8\nEND\n")

# The reader: the data sets with fifth values that are not 0 (a 0 stops the comparison with the
# dialog's reader, which cannot tell it from a line of four values), and with a fault each.
for name, data in data_sets:
    lines = data.split(b"\n")
    nonzero = b"\n".join(l[:-1] + b"7" if l.endswith(b" 0") else l for l in lines)
    put("data_set_reader", "nonzero-" + name, nonzero)
    if len(lines) > 6:
        for k, fault in enumerate((b"1 1 1", b"1 1 1 2O.5 1", b"END", b"1,54 240")):
            put("data_set_reader", "fault%d-%s" % (k, name), b"\n".join(lines[:5] + [fault] + lines[5:]))

# The number texts: a mode byte, then raw doubles or decimal mantissas and exponents.
rng = random.Random(20261222)
for i in range(40):
    put("esd_notation", "random%02d" % i, bytes([i % 4]) + bytes(rng.randrange(256) for _ in range(24)))
