#!/usr/bin/env python3
"""How honest the esds of torvanew's command line are, regime by regime, and what its warnings
tell, on simulated data sets with known cells (bench/simulate.py writes them).

    python3 bench/measure_regimes.py --program build/src/run/torvanew [--sets 500] [--seed 2026]
        [--jobs 6] [--batch 50] [--regimes REGIME,...] [--mode LABEL=OPTIONS ...] [--json FILE]
        [--dir DIR]

For each regime (the seven kinds of error of simulate.py, then the flat-specimen error alone and
with another error, one mis-indexed line, one and two impurity lines, and sigma(2theta) growing
with angle without and with a systematic error) the script writes --sets data sets from the seed, refines them in batches of --batch
by `PROGRAM OPTIONS --json - FILES...` for each mode (by default `averaged` with no option and
`auto` with `--terms auto`; each --mode replaces them, e.g. `--mode 'sigma=--sigma'`), --jobs
calls at a time, and prints Markdown tables:

- over every free cell edge (a, b, c as the crystal system leaves them free): the share more than
  3 esd from the truth (an edge the program calls undetermined, with no esd, is left out of it), the rms of error/esd, the median |error| in ppm; the runaways, the share
  of data sets with an edge more than 10 esd or 0.5 % off or that could not be refined;
- the share of the cells beyond 3 esd (a data set with any edge beyond 3 esd) that carry any
  warning, and any but the leverage warning; in the regimes with planted lines, the share of data sets whose outlier warning names
  a planted line (and, when the program reports rejected lines, the share that rejected one and
  the share that rejected a line that was not planted);
- for each kind of warning the program gave, the share of data sets warned and the share of the
  cells beyond 3 esd that carry it.

When all seven kinds are measured, a row `the seven kinds` pools their data sets; a last row
`every regime` pools all the regimes measured (its planted-line column is not meaningful).

Each regime's sets are drawn from their own generator, seeded by the seed and the regime's name,
so a regime's sets do not depend on which other regimes are measured.

The seeds were fixed before any figure was seen: 2026 for the figures recorded in the README,
7001, 7002 and 7003 for the independent checks of each target, 8001 and 8002 as fresh ones.
"""
import argparse
import atexit
import json
import math
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simulate  # noqa: E402

POOLED = "the seven kinds"
EVERY = "every regime"
LINE = re.compile(r"line (-?\d+) (-?\d+) (-?\d+) at two-theta (-?[0-9.]+) deg")


def generate(task):
    regime, seed, sets, folder = task
    rng = np.random.default_rng([seed, zlib.crc32(regime.encode())])
    return simulate.makeregimes(rng, [regime], sets, folder)


def slim(r):
    """What judging needs of a result, so that little crosses between processes."""
    keep = {k: r[k] for k in ("file", "error", "warnings", "rejected", "excluded") if k in r}
    if "cell" in r:
        keep["cell"] = {e: r["cell"][e] for e in "abc"}
    return keep


def refine(task):
    program, options, files = task
    run = subprocess.run([program] + options + ["--json", "-"] + files, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False)
    try:
        results = json.loads(run.stdout)["data_sets"]
    except json.JSONDecodeError:
        results = []
    got = {r["file"]: slim(r) for r in results}
    # A data set missing from the output (the program stopped) counts as one that failed.
    return [got.get(f, {"file": f, "error": "no result (exit status %d)" % run.returncode})
            for f in files]


def names(warning, line):
    m = LINE.search(warning["message"])
    return bool(m) and [int(x) for x in m.groups()[:3]] == line["hkl"] \
        and abs(float(m.group(4)) - line["two_theta"]) < 2e-4


def isplanted(entry, line):
    return [entry["h"], entry["k"], entry["l"]] == line["hkl"] \
        and abs(entry["two_theta_obs"] - line["two_theta"]) < 2e-4


def judge(truth, results):
    z, ppm, runaways, failed, quiet = [], [], 0, 0, 0
    beyond = []  # the warning kinds of each cell beyond 3 esd
    kinds = {}
    named = named_all = rejected = rejected_wrong = 0
    for t, r in zip(truth, results):
        if "error" in r:
            failed += 1
            runaways += 1
            continue
        away = out = False
        for edge in simulate.EDGES[t["system"]]:
            true = t["cell"]["abc".index(edge)]
            got = r["cell"][edge]
            err = got["value"] - true
            ppm.append(abs(err) / true * 1e6)
            away |= abs(err) / true > 0.005
            # An edge the lines leave undetermined has no esd (null): no claim to judge.
            if got["esd"] is None:
                continue
            zi = abs(err) / got["esd"] if got["esd"] > 0 else math.inf
            z.append(zi)
            away |= zi > 10
            out |= zi > 3
        runaways += away
        warned = {w["kind"] for w in r["warnings"]}
        for k in warned:
            kinds[k] = kinds.get(k, 0) + 1
        if out:
            beyond.append(warned)
        quiet += not (warned - {"leverage"})
        if t["planted"]:
            outliers = [w for w in r["warnings"] if w["kind"] == "outlier"]
            hits = [any(names(w, p) for w in outliers) for p in t["planted"]]
            named += any(hits)
            named_all += all(hits)
        if r.get("rejected"):
            rejected += 1
            rejected_wrong += any(not any(isplanted(x, p) for p in t["planted"])
                                  for x in r["rejected"])
    z = np.array(z)
    finite = z[np.isfinite(z)]
    sets = len(truth)
    refined = sets - failed
    return {"sets": sets, "failed": failed,
            "beyond3": float(np.mean(z > 3)) if len(z) else math.nan,
            "rms": float(math.sqrt(np.mean(finite ** 2))) if len(finite) else math.nan,
            "median_ppm": float(np.median(ppm)) if ppm else math.nan,
            "runaway": runaways / sets,
            "cells_beyond3": len(beyond),
            "beyond3_warned": sum(1 for w in beyond if w) / len(beyond) if beyond else math.nan,
            "beyond3_warned_not_leverage": sum(1 for w in beyond if w - {"leverage"}) / len(beyond)
            if beyond else math.nan,
            "warned_not_leverage": 1 - quiet / refined if refined else math.nan,
            "warned": {k: n / refined for k, n in sorted(kinds.items())},
            "beyond3_kind": {k: sum(1 for w in beyond if k in w) / len(beyond) if beyond else math.nan
                             for k in sorted(kinds)},
            "named": named / refined if truth[0]["planted"] and refined else None,
            "named_all": named_all / refined if truth[0]["planted"] and refined else None,
            "rejected": rejected / refined if refined else math.nan,
            "rejected_unplanted": rejected_wrong / refined if refined else math.nan}


def percent(x, digits=1):
    return "–" if x is None or (isinstance(x, float) and math.isnan(x)) else "%.*f %%" % (digits, 100 * x)


def tables(figures, modes, regimes):
    rejecting = any(f["rejected"] > 0 for f in figures.values())
    head = ["regime", "mode", "sets", "beyond 3 esd", "rms error/esd", "median error", "runaways",
            "sets warned, leverage aside", "cells beyond 3 esd warned (leverage aside)", "outlier warning names the planted line"]
    if rejecting:
        head += ["sets losing a line", "losing a line not planted"]
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for regime in regimes:
        for label in modes:
            f = figures[(regime, label)]
            named = percent(f["named"])
            if regime == "impurity2" and f["named"] is not None:
                named += " (both %s)" % percent(f["named_all"])
            row = [regime, label, str(f["sets"]) + (" (%d failed)" % f["failed"] if f["failed"] else ""),
                   percent(f["beyond3"], 2), "%.3f" % f["rms"], "%.1f ppm" % f["median_ppm"],
                   percent(f["runaway"], 2),
                   percent(f["warned_not_leverage"], 0),
                   "%s (%s) of %d" % (percent(f["beyond3_warned"], 0),
                                      percent(f["beyond3_warned_not_leverage"], 0), f["cells_beyond3"]),
                   named]
            if rejecting:
                row += [percent(f["rejected"]), percent(f["rejected_unplanted"])]
            out.append("| " + " | ".join(row) + " |")
    kinds = sorted({k for f in figures.values() for k in f["warned"]})
    out += ["", "Share of data sets warned, and in brackets of the cells beyond 3 esd, by kind of warning:", ""]
    out += ["| regime | mode | " + " | ".join(kinds) + " |", "|" + "---|" * (len(kinds) + 2)]
    for regime in regimes:
        for label in modes:
            f = figures[(regime, label)]
            cells = ["%s (%s)" % (percent(f["warned"].get(k, 0.0), 0), percent(f["beyond3_kind"].get(k, 0.0), 0))
                     if f["cells_beyond3"] else percent(f["warned"].get(k, 0.0), 0) for k in kinds]
            out.append("| %s | %s | %s |" % (regime, label, " | ".join(cells)))
    return "\n".join(out)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--program", required=True)
    p.add_argument("--sets", type=int, default=500, help="data sets of each regime")
    p.add_argument("--seed", type=int, default=2026)
    p.add_argument("--jobs", type=int, default=6)
    p.add_argument("--batch", type=int, default=50, help="data sets per call of the program")
    p.add_argument("--regimes", help="comma-separated, of: " + ", ".join(simulate.REGIMES))
    p.add_argument("--mode", action="append", metavar="LABEL=OPTIONS",
                   help="a label and the program's options (default: averaged= and auto=--terms auto)")
    p.add_argument("--json", help="also write the figures here")
    p.add_argument("--dir", help="keep the data sets and their truth.json here")
    args = p.parse_args()

    regimes = args.regimes.split(",") if args.regimes else simulate.REGIMES
    if any(r not in simulate.REGIMES for r in regimes):
        p.error("--regimes: one of " + ", ".join(simulate.REGIMES))
    modes = {}
    for m in args.mode or ["averaged=", "auto=--terms auto"]:
        label, eq, options = m.partition("=")
        if not eq or not label:
            p.error("--mode: LABEL=OPTIONS")
        modes[label] = options.split()
    program = os.path.abspath(args.program)

    scratch = None if args.dir else tempfile.TemporaryDirectory(prefix="torvanew-regimes-")
    if scratch:
        atexit.register(scratch.cleanup)
    folder = args.dir or scratch.name
    os.makedirs(folder, exist_ok=True)
    start = time.time()
    with multiprocessing.Pool(args.jobs) as pool:
        truths = dict(zip(regimes, pool.map(generate, [(r, args.seed, args.sets, folder) for r in regimes])))
        with open(os.path.join(folder, "truth.json"), "w") as f:
            json.dump(truths, f, indent=1)
        tasks, where = [], []
        for regime in regimes:
            files = [t["file"] for t in truths[regime]]
            for label, options in modes.items():
                for i in range(0, len(files), args.batch):
                    tasks.append((program, options, files[i:i + args.batch]))
                    where.append((regime, label))
        results = {}
        for key, batch in zip(where, pool.imap(refine, tasks)):
            results.setdefault(key, []).extend(batch)
    figures = {key: judge(truths[key[0]], res) for key, res in results.items()}
    # The seven kinds pooled, as the averaged mode's own figures are counted.
    if all(k in regimes for k in simulate.KINDS):
        for label in modes:
            figures[(POOLED, label)] = judge([t for k in simulate.KINDS for t in truths[k]],
                                             [r for k in simulate.KINDS for r in results[(k, label)]])
        shown = regimes[:]
        shown.insert(max(shown.index(k) for k in simulate.KINDS) + 1, POOLED)
    else:
        shown = regimes[:]
    # Every regime pooled, for the share of all cells beyond 3 esd that carry a warning.
    if len(regimes) > 1:
        for label in modes:
            figures[(EVERY, label)] = judge([t for k in regimes for t in truths[k]],
                                            [r for k in regimes for r in results[(k, label)]])
        shown.append(EVERY)
    took = time.time() - start

    print("%d data sets of each of %d regimes, seed %d, %s; %d calls of %d sets, %d at a time, %.0f s"
          % (args.sets, len(regimes), args.seed, ", ".join("%s: `%s`" % (k, " ".join(v) or "(no option)")
                                                          for k, v in modes.items()),
             len(tasks), args.batch, args.jobs, took))
    print()
    print(tables(figures, list(modes), shown))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"seed": args.seed, "sets": args.sets,
                       "modes": {k: " ".join(v) for k, v in modes.items()},
                       "figures": [{"regime": k[0], "mode": k[1], **v} for k, v in figures.items()]},
                      f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
