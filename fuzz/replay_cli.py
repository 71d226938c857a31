#!/usr/bin/env python3
"""Replays command-line fuzz inputs (the arguments one per line, then after each NUL byte a file
of the working folder: its name, a line feed, its bytes) through the real program binary, each in
a fresh folder with a time bound, and reads every file the run wrote with the real readers:
Python's json, gemmi for the CIF, an XML parser for the plots. The CIF's cell must give back the
JSON's numbers within half a unit of its last digit.

    replay_cli.py BINARY SECONDS FILE_OR_FOLDER...

Prints one FAIL line per input that ends badly, then "N passed, N failed, N skipped"; status 1
on a failure."""
import csv
import io
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import gemmi

MAX_NAME = 32
CELL = [("a", "_cell_length_a"), ("b", "_cell_length_b"), ("c", "_cell_length_c"),
        ("alpha", "_cell_angle_alpha"), ("beta", "_cell_angle_beta"), ("gamma", "_cell_angle_gamma"),
        ("volume", "_cell_volume")]


def usable(name):
    return (0 < len(name) <= MAX_NAME and name not in (b".", b"..")
            and all(c != 0x2F and c >= 0x20 and c != 0x7F for c in name))


def split(data):
    parts = data.split(b"\0")
    args = parts[0].split(b"\n") if parts[0] else []
    files, seen = [], set()
    for part in parts[1:]:
        name, lf, body = part.partition(b"\n")
        if not lf or not usable(name) or name in seen:
            continue
        seen.add(name)
        files.append((name, body))
    return args, files


def options(args):
    """The output names as the command line takes them: --name VALUE or --name=VALUE."""
    out, i, rest = {}, 0, False
    while i < len(args):
        a = args[i]
        if rest:
            i += 1
            continue
        if a == b"--":
            rest = True
        for opt in (b"--json", b"--cif", b"--report", b"--plot", b"--table", b"--series-plot"):
            if a == opt and i + 1 < len(args):
                out.setdefault(opt, []).append(args[i + 1])
            elif a.startswith(opt + b"="):
                out.setdefault(opt, []).append(a[len(opt) + 1:])
        i += 1
    return out


def cifnumber(text):
    """value, esd (None without one), unit of the last digit: '1950(170)' -> 1950, 170, 10."""
    m = re.fullmatch(r"([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?(?:\((\d+)\))?", text)
    if not m or not (m.group(2) or m.group(3)):
        return None
    decimals = len(m.group(3) or "")
    exponent = int(m.group(4) or 0)
    place = exponent - decimals
    value = gemmi.cif.as_number(text)
    esd = int(m.group(5)) * 10.0 ** place if m.group(5) else None
    if "." not in text:
        # zeros without a point may stand for places the esd does not reach: 1950(170), 0(80000)
        digits = [m.group(2), m.group(5) or ""]
        place += max(len(d) - len(d.rstrip("0")) if len(d) > 1 else 0 for d in digits)
    return value, esd, 10.0 ** place


def checkcif(text, docs):
    doc = gemmi.cif.read_string(text)
    if docs is None:
        return None
    refined = [d for d in docs if "error" not in d]
    if len(doc) != len(refined):
        return "the CIF has %d blocks for %d refined data sets" % (len(doc), len(refined))
    for block, d in zip(doc, refined):
        for key, tag in CELL:
            raw = block.find_value(tag)
            if raw is None:
                return "the CIF block lacks " + tag
            want = d["cell"][key]
            if want["value"] is None:
                if raw != "?":
                    return "%s %s where the JSON has none" % (tag, raw)
                continue
            if want["undetermined"]:
                # The lines do not fix it: unknown in the CIF, no esd in the JSON.
                if raw != "?" or want["esd"] is not None:
                    return "%s %s (esd %r) for an undetermined parameter" % (tag, raw, want["esd"])
                continue
            got = cifnumber(raw)
            if got is None:
                return "%s %s is no number" % (tag, raw)
            value, esd, unit = got
            # A tied parameter has the text of the one it equals, su and all.
            tied = want.get("held") and any(
                (block.find_value(t) or "") == raw for _, t in CELL[:CELL.index((key, tag))])
            if tied:
                continue  # the partner's value and su, checked with the partner
            if abs(value - want["value"]) > 0.5 * unit + 1e-9 * abs(want["value"]):
                return "%s %s does not give back %r" % (tag, raw, want["value"])
            if esd is not None and (want["esd"] is None or abs(esd - want["esd"]) > 0.5 * unit + 1e-9 * want["esd"]):
                return "%s %s: its esd does not give back %r" % (tag, raw, want["esd"])
    return None


def judge(args, files, status, out, err, before, after, folder):
    text = err.decode("utf-8", "replace")
    for sign in ("AddressSanitizer", "runtime error:", "LeakSanitizer", "terminate called"):
        if sign in text:
            return "a crash report: " + text[:300]
    if status not in (0, 1, 2):
        return "status %d" % status
    opts = options(args)
    names = {b"--json": opts.get(b"--json", []), b"--cif": opts.get(b"--cif", []),
             b"--report": opts.get(b"--report", []), b"--plot": opts.get(b"--plot", []),
             b"--table": opts.get(b"--table", [])}
    new = {n: b for n, b in after.items() if before.get(n) != b}
    for n in new:
        base = os.path.basename(n)
        if base.startswith(b".") and b".tmp-" in base:
            return "a temporary left behind: %r" % n
    if status == 2:
        return "a usage error wrote %r" % sorted(new) if new else None
    if b"--help" in args or b"--version" in args:
        return None  # standard output holds that text
    docs = None
    for name in names[b"--json"][-1:]:
        data = out if name == b"-" else new.get(name)
        if data is None or (name == b"-" and status != 0 and not data):
            continue
        try:
            docs = json.loads(data.decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as e:
            return "the JSON does not read back: %s" % e
        if not isinstance(docs, dict) or docs.get("schema") != "torvanew/2" or not isinstance(docs.get("data_sets"), list):
            return "the JSON is no torvanew/2 document"
        docs = docs["data_sets"]
    for name in names[b"--cif"][-1:]:
        data = out if name == b"-" else new.get(name)
        if data is None or (name == b"-" and status != 0 and not data):
            continue
        try:
            why = checkcif(data.decode("utf-8"), docs)
        except (ValueError, RuntimeError, UnicodeDecodeError) as e:
            return "gemmi does not read the CIF: %s" % e
        if why:
            return why
    for name in names[b"--table"][-1:]:
        data = out if name == b"-" else new.get(name)
        if data is None or (name == b"-" and status != 0 and not data):
            continue
        # RFC 4180 with CR LF, a header and a row per data set of the JSON
        if data.count(b"\n") != data.count(b"\r\n"):
            return "a table record without CR LF"
        try:
            rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
        except (csv.Error, UnicodeDecodeError) as e:
            return "the table does not read back: %s" % e
        if not rows or rows[0][:3] != ["file", "block", "title"]:
            return "the table has no header"
        if docs is not None and len(rows) - 1 != len(docs):
            return "the table has %d rows for %d data sets" % (len(rows) - 1, len(docs))
    for name in names[b"--report"][-1:]:
        data = new.get(name)
        if data and (not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n")):
            return "a report line without CR LF"
    for n, data in new.items():
        if n.endswith(b".svg"):
            try:
                ET.fromstring(data)
            except ET.ParseError as e:
                return "the plot %r is no XML: %s" % (n, e)
    return None


def tree(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            if os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as f:
                    files[os.path.relpath(p, folder).encode("utf-8", "surrogateescape")] = f.read()
    return files


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2])
    inputs = []
    for p in sys.argv[3:]:
        if os.path.isdir(p):
            inputs += sorted(os.path.join(r, n) for r, _, ns in os.walk(p) for n in ns)
        elif os.path.isfile(p):
            inputs.append(p)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:exitcode=86",
               UBSAN_OPTIONS="halt_on_error=1:exitcode=87:print_stacktrace=1")
    passed = failed = skipped = 0
    for p in inputs:
        with open(p, "rb") as f:
            args, files = split(f.read())
        # The program opens its files by name: none may lead out of the folder.
        if not args or len(args) > 40 or any(b"/" in a or b".." in a or b"\0" in a for a in args):
            skipped += 1
            continue
        folder = tempfile.mkdtemp(prefix="fuzz-replay-cli-")
        try:
            for name, body in files:
                with open(os.path.join(folder.encode(), name), "wb") as f:
                    f.write(body)
            before = tree(folder)
            try:
                r = subprocess.run([binary.encode()] + args, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=seconds)
                why = judge(args, files, r.returncode, r.stdout, r.stderr, before, tree(folder), folder)
            except subprocess.TimeoutExpired:
                why = "no end within %g s" % seconds
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        if why:
            failed += 1
            print("FAIL %s: %s" % (p, why))
        else:
            passed += 1
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
