#!/usr/bin/env python3
"""Simulated powder data sets with known cells and known systematic errors, refined by torvanew in
automatic and in averaged mode, and how honest each mode's esds are.

    python3 bench/simulate.py --program build/src/run/torvanew [--sets 300] [--seed 1] [--dir DIR]
                              [--check] [--regimes REGIME,...]

Seven kinds of data set, --sets of each: no systematic error, an exact zero shift, a specimen
displacement, a transparency error, and each pair of them. Every set draws its crystal system
(cubic to monoclinic), its cell, 8 to 60 lines, Cu or Mo K-alpha 1 and a noise of 0.001 to 0.01
degrees two-theta (one sigma) from the seed. All sets of a mode are refined by one call
`torvanew --terms MODE --json FILE SETS...`. For each mode the script prints the share of cell
edges more than 3 esd from the true value, the rms of error/esd, the share of runaway sets (an
edge more than 10 esd or 0.5 % off), the median edge error in ppm, and the share of the sets
without systematic error that were given an error term. With --check it also recomputes every
averaged cell from the subsets the program lists, and exits 1 when that or a loose bound fails.

--regimes writes --sets of each named regime instead: the seven kinds, or `flat` (a flat-specimen
error of an equatorial divergence of 0.5 to 2 degrees), `flat+other` (the same with a zero shift,
a displacement or a transparency), `misindexed` (one line given the indices of a neighbouring
reflection within 0.3 degrees), `impurity` and `impurity2` (one or two lines moved 0.05 to 0.3
degrees, as an impurity's line taken for them), `sigma` (no systematic error, a noise of sigma0
sqrt(1 + 4 tan^2 theta) with sigma written as the fifth value of each line) and `sigma+errors`
(the same noise). The outlier regimes and sigma+errors carry one of the seven kinds of error,
drawn at random. bench/measure_regimes.py measures them one by one.
"""
import argparse
import atexit
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

KINDS = ["none", "zero", "displacement", "transparency", "zero+displacement",
         "zero+transparency", "displacement+transparency"]
SYSTEMS = [7, 6, 4, 5, 3, 2]
WAVELENGTHS = {"Cu": 1.5405929, "Mo": 0.7093171}
# The independent edges of each system: the others are tied to them.
EDGES = {2: "abc", 3: "abc", 4: "ac", 5: "a", 6: "ac", 7: "a"}


def drawcell(rng, system):
    u = rng.uniform
    if system == 7:
        a = u(3.5, 11)
        return [a, a, a, 90.0, 90.0, 90.0]
    if system == 6:
        a = u(3.5, 11)
        return [a, a, u(2.5, 14), 90.0, 90.0, 90.0]
    if system == 4:
        a = u(2.5, 10)
        return [a, a, u(3, 18), 90.0, 90.0, 120.0]
    if system == 5:
        a, al = u(4, 10), u(48, 105)
        return [a, a, a, al, al, al]
    if system == 3:
        return [u(3.5, 11), u(3.5, 11), u(3.5, 11), 90.0, 90.0, 90.0]
    return [u(4, 11), u(4, 11), u(4, 11), 90.0, u(92, 118), 90.0]


def reciprocalmetric(cell):
    a, b, c = cell[:3]
    ca, cb, cg = (math.cos(math.radians(x)) for x in cell[3:])
    g = np.array([[a * a, a * b * cg, a * c * cb], [a * b * cg, b * b, b * c * ca],
                  [a * c * cb, b * c * ca, c * c]])
    return np.linalg.inv(g)


def reflections(cell, lam):
    """Every reflection of distinct d between 10 and 150 degrees two-theta, one set of indices
    each, in order of two-theta: (hkl, two-theta)."""
    gs = reciprocalmetric(cell)
    qmax = (2 * math.sin(math.radians(75)) / lam) ** 2
    hmax = int(math.ceil(math.sqrt(qmax / min(np.linalg.eigvalsh(gs)))))
    r = np.arange(-hmax, hmax + 1)
    hkl = np.array(np.meshgrid(r, r, r, indexing="ij")).reshape(3, -1).T
    hkl = hkl[np.any(hkl != 0, axis=1)]
    q = np.einsum("ni,ij,nj->n", hkl, gs, hkl)
    keep = (q < qmax) & (q > (2 * math.sin(math.radians(5)) / lam) ** 2)
    hkl, q = hkl[keep], q[keep]
    # One set of indices per distinct Q: the one with most non-negative, then largest indices.
    order = np.lexsort((-hkl[:, 2], -hkl[:, 1], -hkl[:, 0], -(hkl >= 0).sum(axis=1), np.round(q, 10)))
    hkl, q = hkl[order], q[order]
    first = np.concatenate(([True], np.diff(np.round(q, 10)) > 0))
    hkl, q = hkl[first], q[first]
    return hkl, 2 * np.degrees(np.arcsin(lam * np.sqrt(q) / 2))


def drawlines(rng, cell, lam, count):
    """count lines of distinct d between 10 and 150 degrees two-theta, none within 0.05 degrees
    of another, or None when the cell has too few."""
    hkl, tt = reflections(cell, lam)
    alone = np.ones(len(tt), bool)
    close = np.diff(tt) < 0.05
    alone[1:] &= ~close
    alone[:-1] &= ~close
    hkl, tt = hkl[alone], tt[alone]
    if len(tt) < count:
        return None
    pick = np.sort(rng.choice(len(tt), size=count, replace=False))
    return hkl[pick], tt[pick]


def drawerrors(rng, kind):
    e = {"zero": 0.0, "displacement": 0.0, "mu": 0.0}
    sign = lambda: 1.0 if rng.random() < 0.5 else -1.0
    if "zero" in kind:
        e["zero"] = sign() * rng.uniform(0.01, 0.1)  # degrees two-theta, added to every angle
    if "displacement" in kind:
        e["displacement"] = sign() * rng.uniform(0.03, 0.3)  # mm, towards the tube positive
    if "transparency" in kind:
        e["mu"] = math.exp(rng.uniform(math.log(4), math.log(100)))  # 1/mm
    if "flat" in kind:
        e["divergence"] = rng.uniform(0.5, 2.0)  # degrees, the equatorial divergence of a flat specimen
    return e


def shifts(tt, e, radius):
    """Two-theta error of each line (degrees) for the errors e on a goniometer of radius mm."""
    th = np.radians(tt / 2)
    d = np.full_like(tt, e["zero"])
    d += np.degrees(-2 * e["displacement"] * np.cos(th) / radius)
    if e["mu"] > 0:
        d += np.degrees(-np.sin(2 * th) / (2 * e["mu"] * radius))
    if e.get("divergence", 0) > 0:
        # A flat specimen under a divergent beam shows every line low by alpha^2 cot(theta) / 6.
        d += np.degrees(-math.radians(e["divergence"]) ** 2 / 6 / np.tan(th))
    return d


def drawbase(rng):
    """A crystal system, its cell, a tube and a list of lines: (system, cell, tube, hkl, tt)."""
    while True:
        system = SYSTEMS[rng.integers(len(SYSTEMS))]
        cell = drawcell(rng, system)
        tube = "Cu" if rng.random() < 0.5 else "Mo"
        count = int(rng.integers(8, 61))
        lines = drawlines(rng, cell, WAVELENGTHS[tube], count)
        if lines is not None:
            return system, cell, tube, lines[0], lines[1]


def makesets(rng, per_kind, folder):
    truth = []
    for kind in KINDS:
        for i in range(per_kind):
            system, cell, tube, hkl, tt = drawbase(rng)
            lam = WAVELENGTHS[tube]
            count = len(tt)
            radius = 240.0
            e = drawerrors(rng, kind)
            noise = rng.uniform(0.001, 0.01)
            obs = tt + shifts(tt, e, radius) + rng.normal(0, noise, len(tt))
            trial = [x * (1 + rng.normal(0, 0.002)) for x in cell[:3]]
            trial += [x if x in (90.0, 120.0) else x + rng.normal(0, 0.1) for x in cell[3:]]
            name = os.path.join(folder, "%s-%03d.tva" % (kind.replace("+", "-"), i))
            with open(name, "w") as f:
                f.write("simulated %s, system %d, %s, %d lines, noise %.4f deg\n"
                        % (kind, system, tube, count, noise))
                f.write("%.7f %.1f\n%d\n" % (lam, radius, system))
                f.write(" ".join("%.6f" % x for x in trial) + "\n")
                for (h, k, l), t in zip(hkl, obs):
                    f.write("%d %d %d %.5f 0\n" % (h, k, l, t))
            truth.append({"file": name, "kind": kind, "system": system, "cell": cell,
                          "errors": e, "noise": noise, "lines": count})
    return truth


# Regimes beyond the seven kinds, met in real data: a flat-specimen error alone and with one
# other error; one line mis-indexed; one or two lines taken from an impurity; a sigma(2theta)
# that grows with angle, written with each line, without and with error. The outlier regimes and
# sigma+errors carry one of the seven kinds of error, drawn at random.
REGIMES = KINDS + ["flat", "flat+other", "misindexed", "impurity", "impurity2", "sigma", "sigma+errors"]
# How far from a line's position an indexer still gives it those indices (degrees two-theta).
TOLERANCE = 0.3


def sigmas(tt, sigma0):
    """sigma(2theta) = sigma0 sqrt(1 + 4 tan^2 theta): a sigma that grows with angle."""
    return sigma0 * np.sqrt(1 + 4 * np.tan(np.radians(tt / 2)) ** 2)


def misindex(rng, cell, lam, hkl, tt):
    """A line of the set and the indices of a neighbouring reflection within TOLERANCE of it that
    is not in the set, or None when no line has one."""
    allhkl, alltt = reflections(cell, lam)
    taken = {tuple(x) for x in hkl}
    where = {tuple(x): j for j, x in enumerate(allhkl)}
    choices = []
    for i, x in enumerate(hkl):
        j = where[tuple(x)]
        for n in (j - 1, j + 1):
            if 0 <= n < len(alltt) and tuple(allhkl[n]) not in taken \
                    and abs(alltt[n] - tt[i]) <= TOLERANCE:
                choices.append((i, allhkl[n]))
    if not choices:
        return None
    return choices[rng.integers(len(choices))]


def regimeset(rng, regime, folder, i):
    """One data set of regime, written as folder/REGIME-i.tva; its truth."""
    while True:
        system, cell, tube, hkl, tt = drawbase(rng)
        lam = WAVELENGTHS[tube]
        planted = []
        if regime == "misindexed":
            pick = misindex(rng, cell, lam, hkl, tt)
            if pick is None:
                continue  # a set with no reflection near enough to be taken for another
            planted = [pick[0]]
            hkl = hkl.copy()
            hkl[pick[0]] = pick[1]
        elif regime in ("impurity", "impurity2"):
            planted = sorted(int(x) for x in rng.choice(len(tt), size=1 if regime == "impurity" else 2,
                                                         replace=False))
        break
    if regime in KINDS:
        kind = regime
    elif regime == "flat":
        kind = "flat"
    elif regime == "flat+other":
        kind = "flat+" + ["zero", "displacement", "transparency"][rng.integers(3)]
    elif regime == "sigma":
        kind = "none"
    else:
        kind = KINDS[rng.integers(len(KINDS))]
    radius = 240.0
    e = drawerrors(rng, kind)
    noise = rng.uniform(0.001, 0.01)
    weighted = regime.startswith("sigma")
    sigma = sigmas(tt, noise) if weighted else np.full_like(tt, noise)
    obs = tt + shifts(tt, e, radius) + rng.normal(0, 1, len(tt)) * sigma
    for p in planted if regime != "misindexed" else []:
        # An impurity's line within the tolerance of the line it is taken for, at least 0.05 deg
        # away (nearer, it would do no harm).
        obs[p] += (1 if rng.random() < 0.5 else -1) * rng.uniform(0.05, TOLERANCE)
    trial = [x * (1 + rng.normal(0, 0.002)) for x in cell[:3]]
    trial += [x if x in (90.0, 120.0) else x + rng.normal(0, 0.1) for x in cell[3:]]
    name = os.path.join(folder, "%s-%03d.tva" % (regime.replace("+", "-"), i))
    with open(name, "w") as f:
        f.write("simulated %s, %s, system %d, %s, %d lines, noise %.4f deg\n"
                % (regime, kind, system, tube, len(tt), noise))
        f.write("%.7f %.1f\n%d\n" % (lam, radius, system))
        f.write(" ".join("%.6f" % x for x in trial) + "\n")
        for (h, k, l), t, sd in zip(hkl, obs, sigma):
            f.write("%d %d %d %.5f %s\n" % (h, k, l, t, "%.6f" % sd if weighted else "0"))
    return {"file": name, "regime": regime, "kind": kind, "system": system, "cell": cell,
            "errors": e, "noise": noise, "lines": len(tt),
            "planted": [{"line": p, "hkl": [int(x) for x in hkl[p]], "two_theta": round(float(obs[p]), 5)}
                        for p in planted]}


def makeregimes(rng, regimes, per_regime, folder):
    return [regimeset(rng, regime, folder, i) for regime in regimes for i in range(per_regime)]


def refine(program, mode, files, folder):
    out = os.path.join(folder, mode + ".json")
    subprocess.run([program, "--terms", mode, "--json", out] + files,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(out) as f:
        return {os.path.basename(r["file"]): r for r in json.load(f)["data_sets"]}


def judge(truth, results):
    z, ppm, runaways, failed, given, determined, clean = [], [], 0, 0, 0, 0, 0
    for t in truth:
        r = results.get(os.path.basename(t["file"]))
        if r is None or "error" in r:
            failed += 1
            continue
        away = False
        for edge in EDGES[t["system"]]:
            true = t["cell"]["abc".index(edge)]
            got = r["cell"][edge]
            err = got["value"] - true
            zi = abs(err) / got["esd"] if got["esd"] > 0 else math.inf
            z.append(zi)
            ppm.append(abs(err) / true * 1e6)
            away |= zi > 10 or abs(err) / true > 0.005
        runaways += away
        if t["kind"] == "none":
            clean += 1
            term = any(r["terms"][k]["refined"] for k in ("zero_shift", "displacement",
                                                           "transparency"))
            given += term
            # The averaged mode calls the top subset's terms determined at a weight of 0.5.
            determined += term and r.get("top_subset", {"determined": True})["determined"]
    z = np.array(z)
    finite = z[np.isfinite(z)]
    sets = len(truth) - failed
    return {"sets": sets, "failed": failed,
            "beyond3": float(np.mean(z > 3)),
            "rms": float(math.sqrt(np.mean(finite ** 2))) if len(finite) else math.nan,
            "runaway": runaways / sets if sets else math.nan,
            "median_z": float(np.median(z)) if len(z) else math.nan,
            "median_ppm": float(np.median(ppm)) if ppm else math.nan,
            "clean_given_term": given / clean if clean else math.nan,
            "clean_determined": determined / clean if clean else math.nan}


def aicc(chisq, n, m):
    k = m + 1
    return n * math.log(chisq / n) + 2 * k + 2 * k * (k + 1) / (n - k - 1)


TERM_ORDER = ["zero_shift", "displacement", "transparency", "flat_specimen"]


def recompute(truth, results):
    """The averaged cell of every set worked out again from the subsets the program lists; the
    number of sets whose averaged a or its esd disagrees."""
    bad = 0
    for t in truth:
        r = results.get(os.path.basename(t["file"]))
        if r is None or "error" in r:
            continue
        subs = [s for s in r["subsets"] if s["admissible"]]
        n = r["lines"]
        if any(s["chisq"] <= 0 for s in subs):
            continue  # an exact fit: the weight is not AICc's
        a = [aicc(s["chisq"], n, n - s["freedom"]) for s in subs]
        w = np.exp(-0.5 * (np.array(a) - min(a)))
        w /= w.sum()
        for edge in EDGES[t["system"]]:
            x = np.array([s["cell"][edge]["value"] for s in subs])
            sd = np.array([s["cell"][edge]["esd"] for s in subs])
            # Each subset takes its largest distance from an admitted subset holding one term
            # more, or zero shift and displacement both, beyond what that one's larger esd
            # explains, into its variance.
            terms = [s["terms"] for s in subs]
            widened = sd.copy()
            for i, held in enumerate(terms):
                most = 0.0
                for more in [set(held) | {t} for t in TERM_ORDER] + [set(held) | {"zero_shift", "displacement"}]:
                    more = sorted(more, key=TERM_ORDER.index)
                    if more == held or more not in terms:
                        continue
                    j = terms.index(more)
                    most = max(most, (x[i] - x[j]) ** 2 - max(0.0, sd[j] ** 2 - sd[i] ** 2))
                if most > 0:
                    widened[i] = math.sqrt(sd[i] ** 2 + most)
            sd = widened
            mean = float(np.sum(w * x))
            esd = float(np.sum(w * np.sqrt(sd ** 2 + (x - mean) ** 2)))
            # The top subset holding one of zero shift and displacement: the esd is at least that
            # of the admitted subset holding both with the top's other terms.
            top = int(np.argmax(w))
            held = terms[top]
            if ("zero_shift" in held) != ("displacement" in held):
                both = sorted(set(held) | {"zero_shift", "displacement"}, key=TERM_ORDER.index)
                if both in terms:
                    esd = max(esd, subs[terms.index(both)]["cell"][edge]["esd"])
            got = r["cell"][edge]
            if abs(got["value"] - mean) > 1e-9 * mean or abs(got["esd"] - esd) > 1e-6 * esd + 1e-15:
                bad += 1
                break
    return bad


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--program", required=True)
    p.add_argument("--sets", type=int, default=300, help="data sets of each of the seven kinds")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--dir", help="keep the data sets, their truth.json and the JSON here")
    p.add_argument("--check", action="store_true", help="exit 1 unless the loose bounds hold")
    p.add_argument("--regimes", help="comma-separated regimes instead of the seven kinds: "
                   + ", ".join(REGIMES))
    args = p.parse_args()
    regimes = args.regimes.split(",") if args.regimes else None
    if regimes and any(r not in REGIMES for r in regimes):
        p.error("--regimes: one of " + ", ".join(REGIMES))

    scratch = None if args.dir else tempfile.TemporaryDirectory(prefix="torvanew-sim-")
    if scratch:
        atexit.register(scratch.cleanup)
    folder = args.dir or scratch.name
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    truth = makeregimes(rng, regimes, args.sets, folder) if regimes else makesets(rng, args.sets, folder)
    with open(os.path.join(folder, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)
    files = [t["file"] for t in truth]
    figures = {}
    for mode in ("auto", "average"):
        results = refine(args.program, mode, files, folder)
        figures[mode] = judge(truth, results)
        if mode == "average":
            figures[mode]["recomputed_wrong"] = recompute(truth, results)

    print("%d data sets (%d of each of %d %s), seed %d" % (
        len(truth), args.sets, len(regimes or KINDS), "regimes" if regimes else "kinds", args.seed))
    print("z = |error|/esd of each independent cell edge; clean: the sets without systematic error")
    print("%-8s %5s %7s %12s %7s %9s %8s %11s %14s %17s" % (
        "mode", "sets", "failed", "beyond 3 esd", "rms z", "median z", "runaway", "median ppm",
        "clean: a term", "clean: determined"))
    for mode, f in figures.items():
        print("%-8s %5d %7d %11.2f%% %7.3f %9.3f %7.2f%% %11.1f %13.1f%% %16.1f%%" % (
            mode, f["sets"], f["failed"], 100 * f["beyond3"], f["rms"], f["median_z"],
            100 * f["runaway"], f["median_ppm"], 100 * f["clean_given_term"],
            100 * f["clean_determined"]))
    av, au = figures["average"], figures["auto"]
    print("median error of average / auto: %.3f" % (av["median_ppm"] / au["median_ppm"]))
    print("averaged sets whose cell disagrees with their own subsets: %d" % av["recomputed_wrong"])

    if args.check:
        # Loose bounds for a few hundred sets, about twice the figures of the sound method, yet
        # short of those of the faults tried on 7 x 40 sets of seed 1: the esd as sum w sigma
        # alone (5.7 % beyond 3 esd, rms 1.71), weights exp(-delta) (5.0 %, 1.65), equal weights
        # (median error 2.6 x automatic's), the top subset alone (11.9 %, 2.87).
        checks = [("averaged mode: edges beyond 3 esd <= 4 %", av["beyond3"] <= 0.04),
                  ("averaged mode: rms error/esd <= 1.4", av["rms"] <= 1.4),
                  ("averaged mode: runaways <= 1.5 %", av["runaway"] <= 0.015),
                  ("averaged mode: median error <= 1.6 x automatic's",
                   av["median_ppm"] <= 1.6 * au["median_ppm"]),
                  ("averaged mode: every cell from its own subsets", av["recomputed_wrong"] == 0),
                  ("averaged mode: no data set failed", av["failed"] == 0)]
        for what, ok in checks:
            print(("ok      " if ok else "FAILED  ") + what)
        return 0 if all(ok for _, ok in checks) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
