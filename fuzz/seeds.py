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


# The line-list readers: each example and measured data set written as the tests write them, as
# tables (CSV, TSV, semicolons, blanks; two-theta and d; a title comment, CR LF) and as CIFs (the
# hand-made powder CIF with peaks, reflections with two-theta, d, the dotted names, two blocks).
# The first byte picks the command line's values for what the file lacks (fuzz/line_list_check.h):
# bit 0 the wavelength, bit 1 the system (its code in bits 5 to 7), bit 2 the radius, bits 3 and
# 4 the terms.
def tvaparts(data):
    lines = data.decode("latin-1").replace("\r", "").split("\n")
    head = [l for l in lines[:4]]
    wavelength, radius = head[1].split()[:2]
    code = int(head[2].split()[0])
    cell = head[3].split()
    rows = []
    for l in lines[4:]:
        f = l.split()
        if len(f) < 4 or not f[0].lstrip("-").isdigit():
            break
        rows.append((int(f[0]), int(f[1]), int(f[2]), float(f[3]), float(f[4]) if len(f) > 4 else 0.0))
    return head[0].strip(), float(wavelength), float(radius), code, cell, rows


def selector(code, bits, terms):
    return bytes([bits | (terms << 3) | (((code - 1) & 7) << 5)])


import math
list_sets = []
for name, data in data_sets:
    try:
        list_sets.append((name,) + tvaparts(data))
    except (ValueError, IndexError):
        pass
for i, (name, title, lam, radius, code, cell, rows) in enumerate(list_sets):
    if not rows:
        continue
    terms = i % 4
    base = name.rsplit(".", 1)[0]
    for sep, label in ((",", "csv"), ("\t", "tsv"), (";", "semicolon"), ("  ", "blank")):
        t = "# %s\n" % title + sep.join(["h", "k", "l", "2theta", "sigma", "I"]) + "\n"
        t += "".join(sep.join([str(h), str(k), str(l), "%.5f" % tt, "%.4f" % aux, "100"]) + "\n"
                     for h, k, l, tt, aux in rows)
        if label == "tsv":
            t = t.replace("\n", "\r\n")
        put("table_reader", "%s-%s" % (base, label), selector(code, 3, terms) + t.encode())
    d = "h k l d (A)\n" + "".join("%d %d %d %.6f\n" % (h, k, l, lam / (2 * math.sin(math.radians(tt / 2))))
                                   for h, k, l, tt, _ in rows)
    put("table_reader", "%s-d" % base, selector(code, 2 | 4, terms) + d.encode())
    c = ["#\\#CIF_1.1", "data_" + "".join(ch if ch.isalnum() else "_" for ch in base),
         "_publ_section_title '%s'" % title.replace("'", " "), "_diffrn_radiation_wavelength %s" % lam,
         "_pd_instr_dist_spec/detc %s" % radius,
         "_symmetry_cell_setting %s" % ["triclinic", "monoclinic", "orthorhombic", "hexagonal", "rhombohedral",
                                        "tetragonal", "cubic"][code - 1] if 1 <= code <= 7 else "_symmetry_cell_setting ?"]
    for tag, v in zip(("length_a", "length_b", "length_c", "angle_alpha", "angle_beta", "angle_gamma"), cell):
        c.append("_cell_%s %s" % (tag, v))
    if i % 2:
        c += ["loop_", "_pd_peak_id", "_pd_peak_2theta_centroid"]
        c += ["P%d %.4f(%d)" % (j, tt, max(1, round(aux * 1e4))) for j, (_, _, _, tt, aux) in enumerate(rows)]
        c += ["loop_", "_refln_index_h", "_refln_index_k", "_refln_index_l", "_pd_refln_peak_id"]
        c += ["%d %d %d P%d" % (h, k, l, j) for j, (h, k, l, _, _) in enumerate(rows)]
    else:
        c += ["loop_", "_refln_index_h", "_refln_index_k", "_refln_index_l", "_[local]_refln_two_theta_obs"]
        c += ["%d %d %d %.5f" % (h, k, l, tt) for h, k, l, tt, _ in rows]
    put("cif_reader", base, selector(code, 0, terms) + ("\n".join(c) + "\n").encode())
    dotted = "\n".join(c).replace("_cell_length_", "_cell.length_").replace("_cell_angle_", "_cell.angle_")
    dotted = dotted.replace("_diffrn_radiation_wavelength", "_diffrn_radiation_wavelength.value")
    put("cif_reader", base + "-dotted", selector(code, 0, terms) + (dotted + "\n").encode())
if list_sets:
    _, title, lam, radius, code, cell, rows = list_sets[0]
    loop = "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_d_spacing\n"
    two = ("data_one\n_diffrn_radiation_wavelength %s\n_symmetry_cell_setting Cubic\n" % lam + loop +
           "".join("%d %d %d %.5f\n" % (h, k, l, lam / (2 * math.sin(math.radians(tt / 2)))) for h, k, l, tt, _ in rows) +
           "data_two\n" + loop + "1 1 1 x\n")
    put("cif_reader", "two-blocks", bytes([3]) + two.encode())
hand_tables = [b"", b"h k l 2theta\n", b"# t\nh k l 2theta\n# none\n\n", b"1 1 1 27.3\n", b"h,k,l,2theta\n1,,1,27.3\n",
               b"h k l 2theta sigma\n1 1 1 27.3 nan\n2 0 0 inf 0\n", b"H k l 2theta h\n1 1 1 27.3 1\n",
               b"\xef\xbb\xbfh;k;l;tth\r1;1;1;27,3\r", b"\xff\xfeh\0\tk\0", b"h k l d\n1 1 1 -3.2\n0 0 0 2\n",
               b"2theta h k l\n1 1 1 27.3\n"]
for i, t in enumerate(hand_tables):
    put("table_reader", "hand%02d" % i, bytes([i * 37 % 256]) + t)
hand_cifs = [b"", b"data_x\n", b"data_x\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_d_spacing\n1 1 1 3.2\n2 0 0\n",
             b"data_x\n_publ_section_title\n;never closed\n", b"data_a\n_a 1\n_a 2\n", b"data_a\ndata_a\n",
             b"global_\n_x 1\nsave_f\n_y 2\nsave_\n", b"data_x\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n"
             b"_refln_d_spacing\n_refln_d_spacing_su\n1 1 1 3.2 -0.1\n1 1 1 3.2(-1) 0\n? . 1 nan 1e999\n"]
for i, t in enumerate(hand_cifs):
    put("cif_reader", "hand%02d" % i, bytes([i * 37 % 256]) + t)

# The series file: the example's, and the forms the tests read (quotes, CR LF, a byte-order mark,
# a file named twice, rows that fail).
series_example = os.path.join(root, "examples", "silicon_series", "temperatures.csv")
if os.path.isfile(series_example):
    put("series_file", "temperatures", read(series_example))
for i, t in enumerate([
        b"", b"file,T\n", b"file\na.TVA\n", b"file,T,T\na,1,2\n", b"file,T\na,1\nb,2\na,3\n",
        b"\xef\xbb\xbffile,temperature_C,pressure_GPa\r\n\"a,b.TVA\",22.5,1.25\r\n\"c\"\"d\",-1e3,+2\r\n",
        b"file,T\n\"a\nb\",1\nc,2\n", b"file,T,P\na,1,\nb, 3 ,x\n,1,2\n", b"file,T\n\"a,1\n",
        b"file,pressure_kPa\ndata/a.TVA,1\na.TVA,2\n"]):
    put("series_file", "hand%02d" % i, t)

# --files-from: lists of the names in the target's folder (TORVA.TVA, halite.csv, two.cif, empty,
# dir, dir/TORVA.TVA), read from a file (first byte even) or standard input (odd), with CR LF,
# blank lines, names missing, "-", and the options for a table in the byte's other bits.
for i, t in enumerate([
        b"TORVA.TVA\n", b"TORVA.TVA\r\nhalite.csv\r\n", b"\n\nhalite.csv\n\ntwo.cif", b"missing\nempty\ndir\n",
        b"dir/TORVA.TVA\n-\nTORVA.TVA\n", b"two.cif\r\r\n TORVA.TVA\n", b"", b"\r\n\n", b"halite.csv\nhalite.csv\n"]):
    put("files_from", "list%02d" % i, bytes([(i * 23) & 0xff]) + t)

# The module's DataSet arguments (fuzz/python_input_fuzz.cpp gives the layout): the halite lines
# of examples/TORVA.TVA with each dtype of hkl, with and without a cell, a radius and sigma, the
# system as a number and as a name, titles of ASCII and of Latin-1 letters, and arguments of the
# wrong shape.
import struct
halite = [(1, 1, 1, 27.3473), (2, 0, 0, 31.6868), (2, 2, 0, 45.4307), (3, 1, 1, 53.8489), (2, 2, 2, 56.4533),
          (4, 0, 0, 66.2126), (4, 2, 0, 75.268), (4, 2, 2, 83.9582), (4, 4, 0, 101.1383), (4, 4, 2, 110.0194),
          (6, 2, 0, 119.4398), (6, 2, 2, 129.8396)]


def dataset(flags, kind, shape, lines, system, title, tt_form=0, sigma_form=0, cell=(5.64, 5.64, 5.64, 90, 90, 90),
            radius=240.0, wavelength=1.54056):
    b = bytes([flags, kind | (shape << 2) | (tt_form << 4) | (sigma_form << 6), len(lines), system])
    b += struct.pack("<d", wavelength) + struct.pack("<d", radius) + struct.pack("<6d", *cell)
    b += bytes([len(title)]) + title
    for h, k, l, _ in lines:
        for x in (h, k, l):
            b += struct.pack("<h", x)
    for line in lines:
        b += struct.pack("<d", line[3])
    if flags & 4:
        for i, _ in enumerate(lines):
            b += struct.pack("<d", 0.0003 * (1 + i % 3))
    return b


for i, (flags, kind, shape, system, title) in enumerate([
        (0b00000011, 0, 0, 7, b"NaCl (halite)"), (0b00100111, 1, 0, 7, b"NaCl, sigma"), (0b01001000, 2, 0, 6, b""),
        (0b11000001, 0, 0, 7, b"\xc4pfel " * 13), (0b10100010, 3, 0, 7, b"bool"), (0b00000011, 0, 1, 7, b"two columns"),
        (0b00000011, 0, 3, 7, b"no array"), (0b00011011, 0, 0, 0, b"no system"), (0b11000111, 0, 0, 7, b"x" * 79 + b"\xe9"),
        (0b00000000, 0, 0, 7, b"no cell")]):
    put("python_input", "halite%02d" % i, dataset(flags, kind, shape, halite, system, title))
put("python_input", "two-theta-short", dataset(3, 0, 0, halite, 7, b"", tt_form=1))
put("python_input", "two-theta-text", dataset(3, 0, 0, halite, 7, b"", tt_form=2))
put("python_input", "sigma-long", dataset(7, 0, 0, halite, 7, b"", sigma_form=3))
put("python_input", "hexagonal-00l", dataset(8 | 2, 0, 0, [(0, 0, 1, 20.0), (0, 0, 2, 40.8)], 3, b"", cell=(0,) * 6))
put("python_input", "line-000", dataset(3, 0, 0, halite[:3] + [(0, 0, 0, 50.0)] + halite[4:], 7, b""))
