#!/usr/bin/env python3
"""The same nine fits in plain numpy, to set the program's speed beside: Cohen's equations of a
triclinic data set, the eight trial fits of the automatic mode (the cell with every subset of zero
shift, specimen displacement and transparency) and the final fit, each an SVD least squares with
its covariance, singular values below 1e-5 of the largest dropped.

    python3 bench/numpy_peer.py DIR/TORVA.TVA [ROUNDS [BUILD/bench/refine_bench]]

Prints the median time of one refinement (the equations and the nine fits) over ROUNDS rounds.
Given refine_bench, each round of the peer is followed by a run of its automatic refinement of
300 lines, and the ratio is taken of the two medians and of each round's pair: on a machine
shared with other work the time of either moves by a third from one minute to the next (the
load on the core's neighbours, its clock), and only times taken side by side compare.
Needs python3-numpy (apt-get install python3-numpy). Pin it as the program is pinned:
    taskset -c 9 python3 bench/numpy_peer.py DIR/TORVA.TVA 20 build/bench/refine_bench
"""
import os

# One thread for BLAS and LAPACK, set before numpy loads them: the peer is pinned to one core as
# the program is, and a threaded BLAS (OpenBLAS, MKL) would start a thread per core it sees and
# have them take that one core in turn.
for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ.setdefault(name, "1")

import gc  # noqa: E402
import itertools  # noqa: E402
import json  # noqa: E402
import math  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402


def read(path):
    with open(path) as f:
        lines = f.read().splitlines()
    lam = float(lines[1].split()[0])
    cell = [float(x) for x in lines[3].split()]
    hkl, two_theta = [], []
    for line in lines[4:]:
        parts = line.split()
        if len(parts) < 4:
            continue
        hkl.append([int(p) for p in parts[:3]])
        two_theta.append(float(parts[3]))
    return lam, cell, np.array(hkl, dtype=float), np.radians(np.array(two_theta)) / 2


def quadform(a, b, c, alpha, beta, gamma):
    ca, cb, cg = np.cos([alpha, beta, gamma])
    sa, sb, sg = np.sin([alpha, beta, gamma])
    f = math.sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg)
    a_s, b_s, c_s = sa / (f * a), sb / (f * b), sg / (f * c)
    cas = (cb * cg - ca) / (sb * sg)
    cbs = (cg * ca - cb) / (sg * sa)
    cgs = (ca * cb - cg) / (sa * sb)
    return np.array([a_s * a_s, b_s * b_s, c_s * c_s, 2 * b_s * c_s * cas, 2 * c_s * a_s * cbs,
                     2 * a_s * b_s * cgs])


def fit(x, y, sig):
    xw, bw = x / sig[:, None], y / sig
    u, w, vt = np.linalg.svd(xw, full_matrices=False)
    w = np.where(w < 1e-5 * w.max(), 0.0, w)
    inv = np.divide(1.0, w, out=np.zeros_like(w), where=w != 0)
    p = vt.T @ (inv * (u.T @ bw))
    chisq = float(np.sum(((y - x @ p) / sig) ** 2))
    cov = (vt.T * inv * inv) @ vt
    return p, chisq, cov


def refine(lam, cell, hkl, theta):
    h, k, l = hkl.T
    form = quadform(*cell[:3], *np.radians(cell[3:]))
    rows = np.stack([h * h, k * k, l * l, k * l, h * l, h * k], axis=1)
    s2 = np.sin(2 * theta)
    q_obs = (2 * np.sin(theta) / lam) ** 2
    y = (q_obs - rows @ form) / s2
    design = rows / s2[:, None]
    column_scale = design.max()
    row_scale = column_scale / (y.max() - min(y.min(), 0.0))
    y = y * row_scale
    sig = np.full(len(y), math.radians(0.0025) * row_scale)
    terms = [np.full(len(y), column_scale), column_scale * np.cos(theta), column_scale * s2]
    best = None
    for subset in itertools.product([False, True], repeat=3):
        x = np.column_stack([design] + [t for t, on in zip(terms, subset) if on])
        _, chisq, _ = fit(x, y, sig)
        nu = len(y) - x.shape[1]
        if best is None or chisq / nu < best[0]:
            best = (chisq / nu, subset)
    x = np.column_stack([design] + [t for t, on in zip(terms, best[1]) if on])
    return fit(x, y, sig)


def automatic(refine_bench):
    """One run of refine_bench's automatic refinement of 300 lines: its time per refinement, us."""
    out = subprocess.run([refine_bench, "--benchmark_filter=^BM_refine_automatic_triclinic/300$",
                          "--benchmark_min_time=0.2", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    [b] = json.loads(out)["benchmarks"]
    return b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]


def main():
    path = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    refine_bench = sys.argv[3] if len(sys.argv) > 3 else None
    lam, cell, hkl, theta = read(path)
    per_round = 200
    for _ in range(50):
        refine(lam, cell, hkl, theta)
    times, native = [], []
    for _ in range(rounds):
        # As timeit does: no collection of cycles in the middle of a round (the peer makes none).
        gc.disable()
        start = time.perf_counter()
        for _ in range(per_round):
            refine(lam, cell, hkl, theta)
        times.append((time.perf_counter() - start) / per_round)
        gc.enable()
        if refine_bench:
            native.append(automatic(refine_bench) * 1e-6)
    print("numpy peer: one refinement (equations and nine fits) of %d lines: median %.1f us over %d rounds"
          " (quartiles %.1f, %.1f)" % (len(theta), statistics.median(times) * 1e6, rounds,
                                       np.percentile(times, 25) * 1e6, np.percentile(times, 75) * 1e6))
    if native:
        pairs = [t / n for t, n in zip(times, native)]
        print("automatic refinement of 300 lines (refine_bench), in turn with those rounds: median %.1f us"
              " (quartiles %.1f, %.1f); peer / automatic: %.2f (of the medians), %.2f (median of the rounds'"
              " ratios, quartiles %.2f, %.2f)"
              % (statistics.median(native) * 1e6, np.percentile(native, 25) * 1e6,
                 np.percentile(native, 75) * 1e6, statistics.median(times) / statistics.median(native),
                 statistics.median(pairs), np.percentile(pairs, 25), np.percentile(pairs, 75)))


if __name__ == "__main__":
    main()
