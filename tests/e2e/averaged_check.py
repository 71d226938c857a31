#!/usr/bin/env python3
"""The averaged mode's JSON worked out again from the subsets it lists.

    python3 averaged_check.py OUT.json [DIR]

For every averaged data set: the sixteen subsets of zero shift, displacement, transparency and
flat specimen in their order; each subset's AICc from its chi-square, N and M = N - freedom; the
weights exp(-(AICc - min)/2) normalised over the admissible subsets (0 for the others, each with
a reason that its freedom, its cell or its terms bear out); the averaged value of each cell
parameter the system leaves free and of the volume, and its esd sum w sqrt(esd^2 + (x - mean)^2),
where each subset first takes into its esd^2 its largest distance d from an admitted subset
holding one term more, or zero shift and displacement both, beyond what that one's larger esd
explains, max(0, d^2 - (esd_more^2 - esd^2)); where the top subset holds one of zero shift and
displacement, the esd is at least that of the admitted subset holding both with the top's other
terms;
the parameters the system holds equal to their partner or fixed; the importances; the top subset
and whether its terms are determined; the terms and lines shown are the top subset's. Prints one
line per data set and exits 1 on the first disagreement.

With DIR, the folder of the data sets, each averaged cell is also worked out from nothing but
the data set: the sixteen fits by the separate calculation of cohen_check.py (exact rational
normal equations, the cell from the inverted metric), their admission, weights and average.
"""
import json
import math
import os
import sys

# The test writes nothing into the source tree, so no __pycache__ beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cohen_check  # noqa: E402

NAMES = ["a", "b", "c", "alpha", "beta", "gamma"]
# The parameters each crystal system leaves free (the others are tied or fixed).
FREE = {1: "a b c alpha beta gamma", 2: "a b c beta", 3: "a b c", 4: "a c", 5: "a alpha",
        6: "a c", 7: "a"}
TERMS = ("zero_shift", "displacement", "transparency", "flat_specimen")
# Subset c holds zero shift when c & 4, displacement when c & 2, transparency when c & 1 and the
# flat specimen when c & 8.
ORDER = [[t for t, bit in zip(TERMS, (4, 2, 1, 8)) if c & bit] for c in range(16)]


def widened(x, sd, terms_of):
    """Each subset's esd with its distance from the subsets holding one term more, or zero shift
    and displacement both: the largest d^2 - (esd_more^2 - esd^2) above 0 goes into its esd^2."""
    out = list(sd)
    for i, terms in enumerate(terms_of):
        most = 0.0
        larger = [set(terms) | {t} for t in TERMS] + [set(terms) | {"zero_shift", "displacement"}]
        for more in larger:
            more = sorted(more, key=TERMS.index)
            if more == terms or more not in terms_of:
                continue
            j = terms_of.index(more)
            most = max(most, (x[i] - x[j]) ** 2 - max(0.0, sd[j] ** 2 - sd[i] ** 2))
        if most > 0:
            out[i] = math.sqrt(sd[i] ** 2 + most)
    return out


def pairsubset(terms_of, w):
    """The subset whose esds the average quotes where they are larger: when the top subset (the
    highest weight, the first on a tie) holds one of zero shift and displacement, the admitted
    subset holding both with the top's other terms; None otherwise."""
    top = max(range(len(w)), key=lambda i: (w[i], -i))
    held = terms_of[top]
    if ("zero_shift" in held) == ("displacement" in held):
        return None
    both = sorted(set(held) | {"zero_shift", "displacement"}, key=TERMS.index)
    return terms_of.index(both) if both in terms_of else None


def close(x, y, rel=1e-9, absolute=1e-14):
    return abs(x - y) <= rel * abs(y) + absolute


def fail(what):
    print("FAILED " + what)
    sys.exit(1)


def check(d):
    n = d["lines"]
    subs = d["subsets"]
    if [s["terms"] for s in subs] != ORDER:
        fail("subset order %s" % [s["terms"] for s in subs])
    admitted = []
    for s in subs:
        m = n - s["freedom"]
        k = m + 1
        want = n * math.log(s["chisq"] / n) + 2 * k + 2 * k * (k + 1) / (n - k - 1) \
            if n - k - 1 >= 1 and s["chisq"] > 0 else None
        if (want is None) != (s["aicc"] is None) or (want is not None and not close(s["aicc"], want)):
            fail("aicc %s: %s against %s" % (s["terms"], s["aicc"], want))
        if s["admissible"]:
            admitted.append(s)
            if s["reason"] is not None or s["cell"] is None or s["freedom"] < 3:
                fail("admissible subset %s" % s["terms"])
        else:
            loose = s["cell"] is not None and any(c.get("undetermined") for c in s["cell"].values())
            borne = s["freedom"] < 3 or s["cell"] is None or "transparency" in s["terms"] or \
                "flat_specimen" in s["terms"] or loose
            if s["weight"] != 0 or not s["reason"] or not borne:
                fail("inadmissible subset %s: %s" % (s["terms"], s["reason"]))
    if not admitted or admitted[0] is not subs[0]:
        fail("the cell alone is not admitted")
    least = min(s["aicc"] for s in admitted)
    w = [math.exp(-0.5 * (s["aicc"] - least)) for s in admitted]
    total = sum(w)
    w = [x / total for x in w]
    for s, x in zip(admitted, w):
        if not close(s["weight"], x, 1e-12, 1e-15):
            fail("weight %s: %r against %r" % (s["terms"], s["weight"], x))

    free = FREE[d["system"]["code"]].split()
    for name in NAMES + ["volume"]:
        got = d["cell"][name]
        if name in free or name == "volume":
            x = [s["cell"][name]["value"] for s in admitted]
            sd = widened(x, [s["cell"][name]["esd"] for s in admitted], [s["terms"] for s in admitted])
            mean = sum(wi * xi for wi, xi in zip(w, x))
            esd = sum(wi * math.sqrt(si * si + (xi - mean) ** 2) for wi, xi, si in zip(w, x, sd))
            both = pairsubset([s["terms"] for s in admitted], w)
            if both is not None:
                esd = max(esd, admitted[both]["cell"][name]["esd"])
            if not close(got["value"], mean, 1e-12) or not close(got["esd"], esd, 1e-9, 1e-15):
                fail("%s: %r(%r) against %r(%r)" % (name, got["value"], got["esd"], mean, esd))
        elif not got["held"]:
            fail("%s not held" % name)
        elif name in "bc" and got["value"] != d["cell"]["a"]["value"]:
            fail("%s is not a" % name)
        elif name in ("beta", "gamma") and d["system"]["code"] == 5:
            if got["value"] != d["cell"]["alpha"]["value"]:
                fail("%s is not alpha" % name)
        elif name in ("alpha", "beta", "gamma") and got["value"] not in (90, 120):
            fail("%s = %r is not fixed" % (name, got["value"]))

    for term in TERMS:
        want = sum(x for s, x in zip(admitted, w) if term in s["terms"])
        if not close(d["importance"][term], want, 1e-12, 1e-15):
            fail("importance of %s" % term)
    top = max(range(len(subs)), key=lambda i: (subs[i]["weight"], -i))
    t = d["top_subset"]
    if t["terms"] != subs[top]["terms"] or t["weight"] != subs[top]["weight"] or \
            t["determined"] != (subs[top]["weight"] >= 0.5):
        fail("top subset %s" % t)
    shown = [k for k in TERMS if d["terms"][k]["refined"]]
    if shown != t["terms"] or d["freedom"] != subs[top]["freedom"]:
        fail("terms shown %s, freedom %d" % (shown, d["freedom"]))
    if len(d["reflections"]) != n:
        fail("lines")
    return top


def separate(path, d):
    """The averaged cell of the data set at path, from the separate calculation alone."""
    ds = cohen_check.readdataset(path)
    n = cohen_check.CELL_TERMS[ds["system"]]
    count = len(ds["refl"])
    fits = []
    for terms in ORDER:
        flags = tuple(int(t in terms) for t in TERMS)
        m = n + len(terms)
        if count - m < 3:
            continue  # not admissible, and perhaps no fit at all
        # Whether the lines determine a subset's cell is the core's test on its fit's null space
        # (a gradient leaning on it by more than 1e-6): that mark is taken from the JSON, and a
        # subset that leaves undetermined what the cell alone determines is not admitted.
        listed = next(x for x in d["subsets"] if x["terms"] == list(terms))
        alone = d["subsets"][0]["cell"] or {}
        if listed["cell"] is not None and any(c.get("undetermined") and not alone.get(k, {}).get("undetermined")
                                              for k, c in listed["cell"].items()):
            continue
        try:
            r = cohen_check.refine(ds, "user", flags, None)
        except ValueError:
            continue  # a root or an arc sine of the d-spacing table out of its domain
        if r["failed"]:
            continue  # the coefficients describe no cell
        mu = r["terms"]["mu"]
        if "transparency" in terms and not mu > 0:
            continue
        if "flat_specimen" in terms and not r["terms"]["flat"] < 0:
            continue
        k = m + 1
        aicc = count * math.log(r["chisq"] / count) + 2 * k + 2 * k * (k + 1) / (count - k - 1)
        fits.append((aicc, r["cell"] + [r["V"]], r["sdl"] + r["sda"] + [r["sdV"]], terms))
    least = min(f[0] for f in fits)
    w = [math.exp(-0.5 * (f[0] - least)) for f in fits]
    w = [x / sum(w) for x in w]
    for i, name in enumerate(NAMES + ["volume"]):
        if name not in FREE[ds["system"]].split() and name != "volume":
            continue
        x = [f[1][i] for f in fits]
        sd = widened(x, [f[2][i] for f in fits], [f[3] for f in fits])
        mean = sum(wi * xi for wi, xi in zip(w, x))
        esd = sum(wi * math.sqrt(si ** 2 + (xi - mean) ** 2) for wi, xi, si in zip(w, x, sd))
        both = pairsubset([f[3] for f in fits], w)
        if both is not None:
            esd = max(esd, fits[both][2][i])
        got = d["cell"][name]
        if not close(got["value"], mean, 1e-9) or not close(got["esd"], esd, 1e-6, 1e-12):
            fail("%s, separate calculation: %s = %r(%r) against %r(%r)"
                 % (d["file"], name, got["value"], got["esd"], mean, esd))


def main():
    with open(sys.argv[1]) as f:
        sets = json.load(f)["data_sets"]
    for d in sets:
        if d.get("mode") != "averaged":
            fail("%s: mode %s" % (d["file"], d.get("mode", d.get("error"))))
        top = check(d)
        if len(sys.argv) > 2:
            separate(os.path.join(sys.argv[2], d["file"]), d)
        print("%s ok, top %s" % (d["file"], "+".join(ORDER[top]) or "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
