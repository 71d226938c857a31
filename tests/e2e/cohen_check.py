#!/usr/bin/env python3
"""Separate calculation of one refinement report, for checking the program's reports.

Recomputes, from a data set file and the console choices, everything the report of that data set
shows, by other means than the program uses:

- the least-squares fits are solved exactly in rational arithmetic (normal equations with
  fractions.Fraction), not by a singular value decomposition;
- the refined cell comes from inverting the reciprocal metric tensor, not from per-system
  formulas;
- the standard errors propagate the covariance through derivatives of the direct metric
  (dG = -G dG* G), not through the closed-form Jacobian;
- the lines are rendered by their own formatter, field by field, not by a layout interpreter.

Every number that the report gives to the fixed decimals of a layout comes from the exact
solution, rounded once. The one field whose digits depend on the order of the floating-point
operations is the free-form coefficient of the flat specimen with its uncertainty (16 significant
digits): an exact solution and a double-precision decomposition of the same equations differ in
its last two or three digits. That field alone is taken from a second fit that performs the
decomposition in the order of double operations the program uses, and this fit must agree with the
exact one to 1e-12 of the value (the worked cases differ by at most 1.1e-13) or the check stops.

Plain Python 3, no third-party packages. Usage:

    cohen_check.py DATASET auto                 automatic mode
    cohen_check.py DATASET user ZDTF            user-defined; four 0/1 flags, e.g. 1010
    cohen_check.py DATASET known z s mu t slit  known corrections
    cohen_check.py --check FOLDER               recompute the reports kept in FOLDER
    cohen_check.py --cases FOLDER               replay every worked case of FOLDER and compare
                                                its report files, console, errors and status

The report of the data set goes to standard output, CR LF line ends, as the program writes it
(the corrections block and the corrected copy included). The replay of a worked case plays the
dialog from its answers (free-form reads, nulls and repeats included), reads each data set as the
run does, and writes what the method gives for it: the report, the refusal of a data set that
cannot be refined (in the program's wording), or the report as far as a run-time error lets it
go (a read that fails, a value that overflows), with the console's prompts, the run-time error
report and the exit status.
"""

import math
import re
import struct
import sys
from decimal import Decimal, ROUND_HALF_EVEN, localcontext
from fractions import Fraction

PI = 4 * math.atan(1)


def f32(x):
    """The value rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


# ---------------------------------------------------------------------------------------------
# Rendering


def digits17(value):
    """Digit string and exponent e of |value| = 0.D1D2... x 10^e, correctly rounded to 17 digits."""
    if value == 0:
        return "0", 0
    with localcontext() as ctx:
        ctx.prec = 17
        ctx.rounding = ROUND_HALF_EVEN
        d = +Decimal(abs(value))
    sign, digs, exp = d.as_tuple()
    s = "".join(map(str, digs)).rstrip("0") or "0"
    e = len(digs) + exp
    return s, e


def roundhalfup(s, keep):
    """Keeps `keep` digits of the digit string s, rounding half up. Returns (digits, carry)."""
    if keep >= len(s):
        return s, False
    if keep < 0:
        return "", False
    kept = s[:keep]
    if s[keep] >= "5":
        if keep == 0:
            return "1", True
        n = int(kept) + 1
        t = str(n).rjust(keep, "0")
        if len(t) > keep:
            return t, True
        return t, False
    return kept, False


def ffield(value, w, d):
    if isinstance(value, float) and math.isnan(value):
        return "*" * w
    s, e = digits17(value)
    neg = value < 0 or (value == 0 and math.copysign(1, value) < 0 and False)
    if value == 0:
        neg = False
        text = "." + "0" * d if d > 0 else "0."
        return text.rjust(w) if len(text) <= w else "*" * w
    if e < -d:
        text = "." + "0" * d if d > 0 else "0."
        return text.rjust(w) if len(text) <= w else "*" * w
    n = e
    t = n + d
    keep = min(t, 16)
    r, carry = roundhalfup(s, keep)
    if carry:
        if keep == 0:
            r = "1"
            n += 1
        else:
            r = r  # "1000..." one longer
            n += 1
    if neg and r.strip("0") == "":
        neg = False
    out = "-" if neg else ""
    if n > 0:
        intpart = (r + "0" * max(0, n - len(r)))[:n]
        rest = r[n:]
        out += intpart + "."
        frac = rest
    else:
        if n == 0 and t == 0:
            out += "0"
        out += "."
        frac = "0" * (-n) + r
    frac = (frac + "0" * d)[:d]
    out += frac
    return out.rjust(w) if len(out) <= w else "*" * w


def ifield(value, w):
    text = str(value)
    return text.rjust(w) if len(text) <= w else "*" * w


def freereal(value):
    s, e = digits17(value)
    if value != 0 and 1 <= e <= 7:
        return ffield(value, 40, 15).strip()
    if value == 0:
        return "0.000000000000000E+000"
    r, carry = roundhalfup(s, 16)
    if carry:
        e += 1
    r = (r + "0" * 16)[:16]
    ex = e - 1
    return ("-" if value < 0 else "") + r[0] + "." + r[1:] + "E" + ("+" if ex >= 0 else "-") + str(abs(ex)).rjust(3, "0")


def freeline(*values):
    """A free-form record: its leading blank, texts as they are, numbers in their columns."""
    out = " "
    numeric = 0
    for v in values:
        if isinstance(v, str):
            out += v
        elif isinstance(v, int):
            out += str(v).rjust(11 if numeric == 0 else 12)
            numeric += 1
        else:
            out += freereal(v).rjust(24 if numeric == 0 else 25)
            numeric += 1
    return out


# ---------------------------------------------------------------------------------------------
# Data set


def readdataset(path):
    with open(path, "rb") as f:
        raw = f.read().decode("latin-1")
    lines = [l.split("\r")[0] for l in raw.split("\n")]
    title = lines[0][:80].ljust(80)
    values = []
    for l in lines[1:]:
        values.append(l.replace(",", " ").split())
    # Each read starts on a new line; this reader only serves plain files (no nulls, repeats).
    pos = [0]

    def read(n):
        got = []
        while len(got) < n:
            if pos[0] >= len(values):
                return None
            line = values[pos[0]]
            pos[0] += 1
            got.extend(line[: n - len(got)])
        return got

    wl, radius = map(lambda v: float(v.replace("D", "E").replace("d", "e")), read(2))
    system = int(read(1)[0])
    cell = [float(v) for v in read(6)]
    refl = []
    while True:
        r = read(5)
        if r is None:
            break
        refl.append((int(r[0]), int(r[1]), int(r[2]), float(r[3]), float(r[4])))
    return dict(title=title, wavelength=wl, radius=radius, system=system, cell=cell, refl=refl)


# ---------------------------------------------------------------------------------------------
# Geometry


def metric(a, b, c, al, be, ga):
    """Reciprocal cell of a direct cell (angles in radians)."""
    ca, cb, cg = math.cos(al), math.cos(be), math.cos(ga)
    sa, sb, sg = math.sin(al), math.sin(be), math.sin(ga)
    f = math.sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg)
    ast, bst, cst = sa / (f * a), sb / (f * b), sg / (f * c)
    cas = (cb * cg - ca) / (sb * sg)
    cbs = (cg * ca - cb) / (sg * sa)
    cgs = (ca * cb - cg) / (sa * sb)
    return (ast, bst, cst, cas, cbs, cgs), f * a * b * c


def quadform(r):
    ast, bst, cst, cas, cbs, cgs = r
    A, B, C = ast * ast, bst * bst, cst * cst
    D, E, F = 2 * bst * cst * cas, 2 * cst * ast * cbs, 2 * ast * bst * cgs
    lim = f32(1e-15)
    D, E, F = [0.0 if abs(x) <= lim else x for x in (D, E, F)]
    return [A, B, C, D, E, F]


CELL_TERMS = {1: 6, 2: 4, 3: 3, 4: 2, 5: 2, 6: 2, 7: 1}


def cellrow(system, h, k, l):
    if system == 1:
        return [h * h, k * k, l * l, k * l, h * l, h * k]
    if system == 2:
        return [h * h, k * k, l * l, h * l]
    if system == 3:
        return [h * h, k * k, l * l]
    if system == 4:
        return [h * h + h * k + k * k, l * l]
    if system == 5:
        return [h * h + k * k + l * l, k * l + h * l + h * k]
    if system == 6:
        return [h * h + k * k, l * l]
    return [h * h + k * k + l * l]


def usedcoefficients(system, q):
    """The coefficients that the system's Q uses, in parameter order."""
    A, B, C, D, E, F = q
    return {1: [A, B, C, D, E, F], 2: [A, B, C, E], 3: [A, B, C], 4: [A, C], 5: [A, D], 6: [A, C], 7: [A]}[system]


# Which of A..F (0..5) each parameter moves.
MOVES = {
    1: [[0], [1], [2], [3], [4], [5]],
    2: [[0], [1], [2], [4]],
    3: [[0], [1], [2]],
    4: [[0, 1, 5], [2]],
    5: [[0, 1, 2], [3, 4, 5]],
    6: [[0, 1], [2]],
    7: [[0, 1, 2]],
}


def fullform(system, used):
    """The six coefficients of the reciprocal metric the system's refined parameters describe."""
    q = [0.0] * 6
    for value, moved in zip(used, MOVES[system]):
        for u in moved:
            q[u] = value
    return q


def inverse3(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return [
        [(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
        [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
        [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det],
    ], det


def gstar(q):
    A, B, C, D, E, F = q
    return [[A, F / 2, E / 2], [F / 2, B, D / 2], [E / 2, D / 2, C]]


def directcell(q):
    """a, b, c, alpha, beta, gamma (degrees) and V from the six reciprocal coefficients."""
    g, det = inverse3(gstar(q))
    a, b, c = math.sqrt(g[0][0]), math.sqrt(g[1][1]), math.sqrt(g[2][2])
    cal, cbe, cga = g[1][2] / (b * c), g[0][2] / (a * c), g[0][1] / (a * b)
    deg = lambda x: math.acos(x) * 180 / PI
    return [a, b, c, deg(cal), deg(cbe), deg(cga)], math.sqrt(1 / det), g


def cellgradients(q):
    """d(a, b, c, alpha, beta, gamma [rad], V)/d(A..F), from dG = -G dG* G."""
    g, det = inverse3(gstar(q))
    V = math.sqrt(1 / det)
    grads = []
    for u in range(6):
        ds = [[0.0] * 3 for _ in range(3)]
        pairs = {0: [(0, 0, 1.0)], 1: [(1, 1, 1.0)], 2: [(2, 2, 1.0)],
                 3: [(1, 2, 0.5), (2, 1, 0.5)], 4: [(0, 2, 0.5), (2, 0, 0.5)], 5: [(0, 1, 0.5), (1, 0, 0.5)]}[u]
        for i, j, v in pairs:
            ds[i][j] = v
        dg = [[-sum(g[i][k] * ds[k][l] * g[l][j] for k in range(3) for l in range(3)) for j in range(3)]
              for i in range(3)]
        L = [math.sqrt(g[i][i]) for i in range(3)]
        dL = [dg[i][i] / (2 * L[i]) for i in range(3)]
        row = dL[:]
        for (i, j, m) in ((1, 2, 0), (0, 2, 1), (0, 1, 2)):
            cosv = g[i][j] / (L[i] * L[j])
            dcos = dg[i][j] / (L[i] * L[j]) - cosv * (dL[i] / L[i] + dL[j] / L[j])
            row.append(-dcos / math.sqrt(1 - cosv * cosv))
        # dV = V/2 tr(G* dG)
        gs = gstar(q)
        row.append(V / 2 * sum(gs[i][j] * dg[j][i] for i in range(3) for j in range(3)))
        grads.append(row)
    return grads  # grads[u][r]


# ---------------------------------------------------------------------------------------------
# Least squares, exact


def jacobi(a):
    """Eigenvalues and eigenvectors (columns) of a symmetric matrix, by cyclic Jacobi rotations."""
    m = len(a)
    a = [row[:] for row in a]
    v = [[float(i == j) for j in range(m)] for i in range(m)]
    for _ in range(100):
        off = sum(a[i][j] ** 2 for i in range(m) for j in range(m) if i != j)
        if off == 0 or off < 1e-40 * sum(a[i][i] ** 2 for i in range(m)):
            break
        for p in range(m):
            for q in range(p + 1, m):
                if a[p][q] == 0:
                    continue
                theta = (a[q][q] - a[p][p]) / (2 * a[p][q])
                t = math.copysign(1, theta) / (abs(theta) + math.sqrt(theta * theta + 1))
                c = 1 / math.sqrt(t * t + 1)
                s = t * c
                for k in range(m):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p], a[k][q] = c * akp - s * akq, s * akp + c * akq
                for k in range(m):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k], a[q][k] = c * apk - s * aqk, s * apk + c * aqk
                for k in range(m):
                    vkp, vkq = v[k][p], v[k][q]
                    v[k][p], v[k][q] = c * vkp - s * vkq, s * vkp + c * vkq
    return [a[i][i] for i in range(m)], v


def fit(rows, y, sig):
    """Weighted least squares: parameters, covariance (floats), chi-square.

    The singular values of the weighted design are the roots of the eigenvalues of its normal
    matrix. When all of them reach 1e-5 (single precision) of the largest, the problem is solved
    exactly in fractions; otherwise the small ones are dropped and the smallest-norm solution is
    formed from the eigenvectors, as a truncated decomposition gives it.
    """
    m = len(rows[0])
    W = [[Fraction(v) / Fraction(s) for v in r] for r, s in zip(rows, sig)]
    b = [Fraction(v) / Fraction(s) for v, s in zip(y, sig)]
    N = [[sum(w[i] * w[j] for w in W) for j in range(m)] for i in range(m)]
    rhs = [sum(w[i] * bi for w, bi in zip(W, b)) for i in range(m)]
    lam, vec = jacobi([[float(x) for x in row] for row in N])
    w = [math.sqrt(max(x, 0.0)) for x in lam]
    thresh = f32(1e-5) * max(w)
    if min(w) < thresh:
        keep = [j for j in range(m) if w[j] >= thresh]
        rf = [float(x) for x in rhs]
        params = [sum(vec[i][k] * sum(vec[l][k] * rf[l] for l in range(m)) / lam[k] for k in keep) for i in range(m)]
        cov = [[sum(vec[i][k] * vec[j][k] / lam[k] for k in keep) for j in range(m)] for i in range(m)]
        chisq = 0.0
        for r, yi, si in zip(rows, y, sig):
            fitted = sum(a * v for a, v in zip(params, r))
            chisq += ((yi - fitted) / si) ** 2
        return params, cov, chisq
    # Gauss-Jordan on [N | rhs | I]
    aug = [N[i] + [rhs[i]] + [Fraction(int(i == j)) for j in range(m)] for i in range(m)]
    for col in range(m):
        piv = next(r for r in range(col, m) if aug[r][col] != 0)
        aug[col], aug[piv] = aug[piv], aug[col]
        p = aug[col][col]
        aug[col] = [v / p for v in aug[col]]
        for r in range(m):
            if r != col and aug[r][col] != 0:
                f = aug[r][col]
                aug[r] = [vr - f * vc for vr, vc in zip(aug[r], aug[col])]
    params = [float(aug[i][m]) for i in range(m)]
    cov = [[float(aug[i][m + 1 + j]) for j in range(m)] for i in range(m)]
    chisq = 0.0
    for r, yi, si in zip(rows, y, sig):
        fitted = sum(a * v for a, v in zip(params, r))
        chisq += ((yi - fitted) / si) ** 2
    return params, cov, chisq


def fprob1(nu2, F):
    """P(F' <= F) for 1 and nu2 degrees of freedom, stored values in single precision."""
    m, n = 1, min(nu2, 5000)
    if min(m, n) < 1:
        return -1.0
    if math.isinf(F):
        return 1.0
    b = 1 if n % 2 else 2
    x = f32(m * F / n)
    t = f32(1 / (1 + x))
    inv_pi = f32(0.31830987)
    if b == 1:
        r = f32(math.sqrt(x))
        q = f32(t * inv_pi / r)
        s = f32(2 * inv_pi * math.atan(r))
    else:
        r = f32(math.sqrt(x * t))
        q = f32(r * t / (2 * x))
        s = r
    p = f32(2 * x / t)
    j = b + 2
    while j <= n:
        q = f32((1 + 1 / (j - 2)) * q * t)
        s = f32(s + q * p / (j - 1))
        j += 2
    if s >= 1:
        return 1.0
    if s <= 0:
        return 0.0
    return s


# ---------------------------------------------------------------------------------------------
# The fit in the program's order of double operations
#
# Only for the one report field whose digits depend on that order: the coefficient of the flat
# specimen and its uncertainty, written to 16 significant digits. The exact solution above and a
# double-precision decomposition differ in the last two or three of them (up to 1.1e-13 of it in
# the worked cases), so that field is taken from this fit and checked against the exact one.


def sign(a, b):
    return abs(a) if b >= 0 else -abs(a)

def hyp(a, b):
    """sqrt(a^2 + b^2) without overflow, as the program forms it."""
    p, q = abs(a), abs(b)
    if p > q:
        return p * math.sqrt(1 + (q / p) ** 2)
    return 0.0 if q == 0 else q * math.sqrt(1 + (p / q) ** 2)

def svdcmp(A, m, n):
    """A = U W V^T in the program's order of operations (Householder reduction to bidiagonal
    form, then implicitly shifted QR sweeps), 0-based; A is overwritten with U."""
    w = [0.0] * n; e = [0.0] * n; V = [[0.0] * n for _ in range(n)]
    g = scale = nb = 0.0
    l = 0
    for i in range(n):
        l = i + 1
        e[i] = scale * g
        g = s = scale = 0.0
        if i < m:
            scale = 0.0
            for k in range(i, m): scale += abs(A[k][i])
            if scale != 0:
                s = 0.0
                for k in range(i, m):
                    A[k][i] /= scale
                    s += A[k][i] * A[k][i]
                f = A[i][i]
                g = -sign(math.sqrt(s), f)
                h = f * g - s
                A[i][i] = f - g
                for j in range(l, n):
                    s = 0.0
                    for k in range(i, m): s += A[k][i] * A[k][j]
                    f = s / h
                    for k in range(i, m): A[k][j] += f * A[k][i]
                for k in range(i, m): A[k][i] *= scale
        w[i] = scale * g
        g = s = scale = 0.0
        if i < m and i != n - 1:
            for k in range(l, n): scale += abs(A[i][k])
            if scale != 0:
                s = 0.0
                for k in range(l, n):
                    A[i][k] /= scale
                    s += A[i][k] * A[i][k]
                f = A[i][l]
                g = -sign(math.sqrt(s), f)
                h = f * g - s
                A[i][l] = f - g
                for k in range(l, n): e[k] = A[i][k] / h
                for j in range(l, m):
                    s = 0.0
                    for k in range(l, n): s += A[j][k] * A[i][k]
                    for k in range(l, n): A[j][k] += s * e[k]
                for k in range(l, n): A[i][k] *= scale
        t = abs(w[i]) + abs(e[i])
        if t > nb: nb = t
    for i in range(n - 1, -1, -1):
        if i < n - 1:
            if g != 0:
                for j in range(l, n): V[j][i] = (A[i][j] / A[i][l]) / g
                for j in range(l, n):
                    s = 0.0
                    for k in range(l, n): s += A[i][k] * V[k][j]
                    for k in range(l, n): V[k][j] += s * V[k][i]
            for j in range(l, n): V[i][j] = V[j][i] = 0.0
        V[i][i] = 1.0
        g = e[i]
        l = i
    for i in range(min(m, n) - 1, -1, -1):
        l = i + 1
        g = w[i]
        for j in range(l, n): A[i][j] = 0.0
        if g != 0:
            g = 1 / g
            for j in range(l, n):
                s = 0.0
                for k in range(l, m): s += A[k][i] * A[k][j]
                f = (s / A[i][i]) * g
                for k in range(i, m): A[k][j] += f * A[k][i]
            for j in range(i, m): A[j][i] *= g
        else:
            for j in range(i, m): A[j][i] = 0.0
        A[i][i] += 1
    negl = lambda v: abs(v) + nb == nb
    for k in range(n - 1, -1, -1):
        for its in range(1, 31):
            flag = True
            l = k
            while l >= 0:
                nm = l - 1
                if negl(e[l]):
                    flag = False
                    break
                if negl(w[nm]):
                    break
                l -= 1
            if flag:
                c = 0.0; s = 1.0
                for i in range(l, k + 1):
                    f = s * e[i]
                    e[i] = c * e[i]
                    if negl(f): break
                    g = w[i]; h = hyp(f, g); w[i] = h; h = 1 / h; c = g * h; s = -f * h
                    for j in range(m):
                        y = A[j][nm]; z = A[j][i]
                        A[j][nm] = y * c + z * s; A[j][i] = -y * s + z * c
            z = w[k]
            if l == k:
                if z < 0:
                    w[k] = -z
                    for j in range(n): V[j][k] = -V[j][k]
                break
            x = w[l]; nm = k - 1; y = w[nm]; g = e[nm]; h = e[k]
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y)
            g = hyp(f, 1.0)
            f = ((x - z) * (x + z) + h * (y / (f + sign(g, f)) - h)) / x
            c = s = 1.0
            for j in range(l, nm + 1):
                i = j + 1
                g = e[i]; y = w[i]; h = s * g; g = c * g
                z = hyp(f, h); e[j] = z; c = f / z; s = h / z
                f = x * c + g * s; g = -x * s + g * c; h = y * s; y = y * c
                for jj in range(n):
                    x = V[jj][j]; z = V[jj][i]
                    V[jj][j] = x * c + z * s; V[jj][i] = -x * s + z * c
                z = hyp(f, h); w[j] = z
                if z != 0:
                    z = 1 / z; c = f * z; s = h * z
                f = c * g + s * y; x = -s * g + c * y
                for jj in range(m):
                    y = A[jj][j]; z = A[jj][i]
                    A[jj][j] = y * c + z * s; A[jj][i] = -y * s + z * c
            e[l] = 0.0; e[k] = f; w[k] = x
    return A, w, V

def orderedfit(rows, y, sig):
    """The weighted fit in the program's order of double operations: parameters, covariance, chi-square."""
    N, M = len(rows), len(rows[0])
    U = []; b = []
    for i in range(N):
        t = 1 / sig[i]
        U.append([rows[i][j] * t for j in range(M)]); b.append(y[i] * t)
    U, w, V = svdcmp(U, N, M)
    wmax = 0.0
    for v in w:
        if v > wmax: wmax = v
    thresh = f32(1e-5) * wmax
    w = [0.0 if v < thresh else v for v in w]
    t = []
    for j in range(M):
        if w[j] != 0:
            s = 0.0
            for i in range(N): s += U[i][j] * b[i]
            t.append(s / w[j])
        else:
            t.append(0.0)
    a = []
    for j in range(M):
        s = 0.0
        for k in range(M): s += V[j][k] * t[k]
        a.append(s)
    chisq = 0.0
    for i in range(N):
        fitted = 0.0
        for j in range(M): fitted += a[j] * rows[i][j]
        chisq += ((y[i] - fitted) / sig[i]) ** 2
    q = [1 / (v * v) if v != 0 else 0.0 for v in w]
    C = [[0.0] * M for _ in range(M)]
    for i in range(M):
        for j in range(i + 1):
            s = 0.0
            for k in range(M): s += V[i][k] * V[j][k] * q[k]
            C[i][j] = C[j][i] = s
    return a, C, chisq

# ---------------------------------------------------------------------------------------------
# The refinement


def thetacorr(theta, z, s, mu, t, slit, R):
    dz = PI * z / 360
    ds = math.cos(theta) * s / R
    if not mu > 0:
        dt = 0.0
    elif mu * t >= f32(2.3):
        dt = math.sin(2 * theta) / (4 * R * mu)
    else:
        x = 2 * mu * t / math.sin(theta)
        dt = (1 - x / (math.exp(x) - 1)) * math.sin(2 * theta) / (4 * R * mu)
    df = 1 / math.tan(theta) * (PI * slit / 180) ** 2 / 12
    return theta + ds + dz + df + dt


def refine(ds, mode, flags, known, fit=fit):
    system, lam, R = ds["system"], ds["wavelength"], ds["radius"]
    n = CELL_TERMS[system]
    a, b, c, al, be, ga = ds["cell"]
    # Angles to radians by multiplying with pi/180, as the program does (not (angle pi)/180: the last
    # bit of a trial cosine moves the 16-digit coefficient of a flat specimen).
    deg = PI / 180
    rcell, volume = metric(a, b, c, al * deg, be * deg, ga * deg)
    finite(volume)  # a trial cell whose volume overflows stops the run there
    if volume == 0:
        # The metric forms 1/V right after V: a volume that underflows to 0 traps there.
        raise RunError("divide by zero")
    trial = quadform(rcell)
    used_trial = usedcoefficients(system, trial)
    thetas = ds.get("thetas")
    if thetas is None:
        thetas = []
        for (h, k, l, tt, aux) in ds["refl"]:
            th = tt * PI / 360
            if known is not None:
                th = thetacorr(th, *known, R)
            thetas.append(th)
    N = len(thetas)
    cellrows, y = [], []
    colscale = 0.0
    for (h, k, l, tt, aux), th in zip(ds["refl"], thetas):
        qobs = (2 * math.sin(th) / lam) ** 2
        r = cellrow(system, h, k, l)
        qcalc = sum(cf * v for cf, v in zip(used_trial, r))
        s2 = math.sin(2 * th)
        y.append((qobs - qcalc) / s2)
        row = []
        for v in r:
            row.append(v / s2)
            if v > colscale:
                colscale = v / s2
        cellrows.append(row)
    ymax = max([0.0] + y)
    ymin = min([0.0] + y)
    # A trial cell that already fits every line exactly leaves no range: the row scale is 1.
    s = colscale / (ymax - ymin) if ymax != ymin else 1.0
    nominal = PI * f32(0.0025) / 180
    ys = [v * s for v in y]
    sig = [1 * nominal * s for _ in y]

    def rows_for(sel):
        out = []
        for row, th in zip(cellrows, thetas):
            extra = []
            if sel[0]:
                extra.append(colscale)
            if sel[1]:
                extra.append(colscale * math.cos(th))
            if sel[2]:
                extra.append(colscale * math.sin(2 * th))
            if len(sel) > 3 and sel[3]:
                extra.append(colscale * (1 / math.tan(th)))
            out.append(row + extra)
        return out

    best = [5e8] * 5
    unstable = False
    if mode == "auto":
        bestsel = [None] * 4
        for combo in range(8):
            sel = ((combo >> 2) & 1, (combo >> 1) & 1, combo & 1)
            k = sum(sel)
            _, _, chisq = fit(rows_for(sel), ys, sig)
            if best[k] > chisq:
                best[k] = chisq
                bestsel[k] = sel
        flags = (0, 0, 0, 0)
        chosen = bestsel[0] + (0,)
        for k in (3, 2, 1):
            nu = N - n - k
            delta = best[k - 1] - best[k]
            if not delta > 0:
                unstable = True
                chosen = (0, 0, 0, 0)
                break
            F = f32(delta * nu / best[k]) if best[k] != 0 else math.inf
            P = fprob1(nu, F) if nu >= 1 else -1.0
            if P > f32(0.9):
                chosen = bestsel[k] + (0,)
                break
            chosen = bestsel[k - 1] + (0,)
        flags = chosen
    else:
        k = sum(flags)
        _, _, chisq = fit(rows_for(flags), ys, sig)
        best[k] = chisq
    k = sum(flags)
    g = math.sqrt(best[k] / (N - n - k))
    if g != 0:
        sig = [v * g for v in sig]
    M = n + k
    nu = N - M
    p, cov, chisq = fit(rows_for(flags), ys, sig)
    phi = math.sqrt(chisq / nu) / s
    delta = [v / s for v in p[:n]]
    used = [t + d for t, d in zip(used_trial, delta)]
    q = fullform(system, used)
    try:
        cell, V, _ = directcell(q)
        grads = cellgradients(q)
    except ValueError:  # a root or an arc cosine out of its domain: no cell
        return dict(unstable=unstable, failed=True, thetas=thetas)
    # derivative of each cell quantity with respect to each cell parameter
    gp = [[sum(grads[u][r] for u in MOVES[system][j]) for j in range(n)] for r in range(7)]
    sd = []
    for r in range(7):
        var = sum(gp[r][j] * cov[j][l] * gp[r][l] for j in range(n) for l in range(n))
        sd.append(math.sqrt(abs(var)) * phi)
    lengths = {1: (0, 1, 2), 2: (0, 1, 2), 3: (0, 1, 2), 4: (0, 0, 2), 5: (0, 0, 0), 6: (0, 0, 2), 7: (0, 0, 0)}[system]
    sdl = [sd[i] for i in lengths]
    if system == 1:
        sda = sd[3:6]
    elif system == 2:
        sda = [0.0, sd[4], 0.0]
    elif system == 5:
        sda = [sd[3]] * 3
    else:
        sda = [0.0] * 3
    sda = [v * 180 / PI for v in sda]
    sdV = sd[6]

    # Error terms
    L = lam * lam / 4
    Ldeg = L * 360 / PI
    terms = dict(A=0.0, sdA=0.0, B=0.0, sdB=0.0, C=0.0, sdC=0.0, ssd=0.0, sdssd=0.0, mu=0.0, sdmu=0.0,
                 div=None, flat=None, sdflat=None)
    es = {}
    col = n
    for t_i in range(4):
        if flags[t_i]:
            es[t_i] = (p[col] * colscale / s, math.sqrt(cov[col][col]) * colscale / s)
            col += 1
    if 0 in es:
        e, se = es[0]
        terms["A"], terms["sdA"] = -e * Ldeg, se * Ldeg
    elif known is not None:
        terms["A"] = known[0]
    if 1 in es:
        e, se = es[1]
        terms["B"], terms["sdB"] = -e * Ldeg, se * Ldeg
        terms["ssd"], terms["sdssd"] = -e * R * L, se * R * L
    elif known is not None:
        terms["B"] = known[1] * 360 / (PI * R)
        terms["ssd"] = known[1]
    if 2 in es:
        e, se = es[2]
        terms["C"], terms["sdC"] = -e * Ldeg, se * Ldeg
        terms["mu"] = -(0.25 / R) / (e * L) if e != 0 else math.nan
        terms["sdmu"] = se * (0.25 / R) / (e * e * L) if e != 0 else math.nan
    elif known is not None:
        if known[2] > 0:
            terms["C"] = 180 / (2 * PI * R * known[2])
        terms["mu"] = known[2]
    if 3 in es:
        e, se = es[3]
        terms["flat"], terms["sdflat"] = e, se
        if e < 0:
            terms["div"] = 180 / PI * math.sqrt(-12 * L * e)

    # d-spacing table, from the refined metric
    table = []
    for (h, k_, l, tt, aux), th in zip(ds["refl"], thetas):
        qc = sum(cf * v for cf, v in zip(usedcoefficients(system, q), cellrow(system, h, k_, l)))
        dc = 1 / math.sqrt(qc)
        tc = math.asin(lam / (2 * dc))
        ttc = tc * 360 / PI
        sysq = 0.0
        for t_i, (e, se) in es.items():
            sysq += {0: math.sin(2 * tc), 1: math.sin(2 * tc) * math.cos(tc), 2: math.sin(2 * tc) ** 2,
                     3: 2 * math.cos(tc) ** 2}[t_i] * e
        qobs = (2 * math.sin(th) / lam) ** 2
        qcor = qobs - sysq
        do = 1 / math.sqrt(qcor)
        ttcor = 360 / PI * math.asin(lam * math.sqrt(qcor) / 2)
        table.append((h, k_, l, tt, ttcor, ttc, ttc - ttcor, do, dc, dc - do))
    return dict(unstable=unstable, failed=False, flags=flags, nu=nu, chisq=best[k], p=p,
                errors=[math.sqrt(cov[j][j]) for j in range(M)],
                cell=cell, sdl=sdl, sda=sda, V=V, sdV=sdV, terms=terms, table=table, thetas=thetas)


# ---------------------------------------------------------------------------------------------
# The report


NAMES = {1: " Triclinic (1)", 2: " Monoclinic (2)", 3: " Orthorhombic (3)", 4: " Hexagonal (4)",
         5: " Rhombohedral (5)", 6: " Tetragonal (6)", 7: " Cubic (7)"}


def celllines(c):
    return [
        " a     = " + ffield(c[0], 9, 6) + " A,    b    = " + ffield(c[1], 9, 6) + " A,    c     =    "
        + ffield(c[2], 9, 6) + " A,",
        " Alpha = " + ffield(c[3], 8, 4) + " Deg.,  Beta = " + ffield(c[4], 8, 4) + " Deg.,  Gamma = "
        + ffield(c[5], 8, 4) + " Deg.",
    ]


def head(ds):
    """The report's head, from the title to the trial cell."""
    out = [ds["title"], " " * 33 + ",", " Refined Cell Dimensions by Cohen s Method of Least Squares",
           " " + "-" * 58, "", " Refinement Code:"]
    if ds["system"] in NAMES:
        out += ["", NAMES[ds["system"]]]
    out += [" Wavelength = " + ffield(ds["wavelength"], 8, 6) + " A", ""]
    if ds["system"] < 8:
        out += [" Trial  Cell  Dimensions", " " + "-" * 23]
    else:
        out += [" Cell Dimensions", " " + "-" * 15]
    out += celllines(ds["cell"])
    return out


def body(ds, mode, flags, known):
    """The rest of the report of a data set that is not refused."""
    out = []
    res = refine(ds, mode, flags, known)
    if known is not None:
        z, s, mu, t, slit = known
        out.append(" ")
        if z != 0:
            out.append(" 2Theta correction have been made for")
            out.append(" 2Theta Zero Shift  = " + ffield(z, 10, 4) + " (Deg.)")
        if s != 0:
            out.append(" Specimen Disp.     = " + ffield(s, 10, 4) + " (mm)")
        if mu != 0:
            out.append(" Absorption Coeff.  = " + ffield(mu, 10, 4) + " (1/mm)")
            out.append(" Specimen Thickness = " + ffield(t, 10, 4) + " (mm)")
        if slit != 0:
            out.append("  Divergence Slit     = " + ffield(slit, 10, 4) + " (Deg.)")
        out.append(" ")
        out.append("  ---CORRECTED INPUT FILE FOR LATER USE---- ")
        out.append(" ")
        out.append(ds["title"])
        out.append(ffield(ds["wavelength"], 10, 7) + ffield(ds["radius"], 8, 3))
        out.append(freeline(ds["system"]))
        out.append("".join(ffield(v, 10, 6) for v in ds["cell"][:3]) + "".join(ffield(v, 10, 4) for v in ds["cell"][3:]))
        for (h, k, l, tt, aux), th in zip(ds["refl"], res["thetas"]):
            out.append(ifield(h, 4) + ifield(k, 4) + ifield(l, 4) + ffield(th * 360 / PI, 10, 4) + ffield(aux, 10, 4))
        out.append("  ---END OF THE NEW INPUT FILE ---")
        out.append(" ")
    if res["unstable"]:
        out.append(" BAD DATA OR LATTICE? REFINEMENT NOT STABLE! ")
        out.append(" NO SYSTEMATIC-ERROR FACTORS REFINED.")
    if res["failed"]:
        out.append("  Refinement failed: the refined coefficients describe no cell")
        return out
    out.append(freeline(" Freedom = ", res["nu"]))
    out.append(freeline(" Refined Parameters   Uncertainty"))
    for pj, ej in zip(res["p"], res["errors"]):
        out.append(" " + ffield(pj, 12, 6) + "  +-" + ffield(ej, 12, 6))
    out.append("")
    out.append(" Refined Cell Dimensions")
    out += celllines(res["cell"])
    sl, sa = res["sdl"], res["sda"]
    out.append(" Std. Errors in a, b and c are" + ffield(sl[0], 9, 6) + "," + ffield(sl[1], 9, 6) + " and"
               + ffield(sl[2], 9, 6) + " A")
    out.append(" Std. Errors in Alpha, Beta and Gamma are" + ffield(sa[0], 7, 4) + "," + ffield(sa[1], 7, 4)
               + " and" + ffield(sa[2], 7, 4) + " Deg.")
    out.append("")
    out.append(" Volume = " + ffield(res["V"], 11, 4) + " A**3, Std. Error = " + ffield(res["sdV"], 8, 4) + " A**3")
    f = res["flags"]
    applied = known is not None
    for on, name in ((f[0], "Zero-Shift"), (f[1], "Specimen-Dispacement"), (f[2], "Specimen-Transparency")):
        if on:
            out.append("  " + name + " Refined!")
        elif not applied:
            out.append("  " + name + " Not Refined!")
    t = res["terms"]
    if not f[3]:
        out.append("  Equatorial Divergence Not Refined!")
    elif t["flat"] < 0:
        out.append("  Equatorial Divergence Refined!")
        out.append(" Equatorial Divergence is about" + ffield(t["div"], 8, 4) + " Degree.")
    elif not applied:
        out.append(" Refined for Cotan(Theta) term for systematic   error with")
        out.append(" Coefficient and  Uncertainty:")
        ordered = refine(ds, mode, flags, known, fit=orderedfit)["terms"]
        for key in ("flat", "sdflat"):
            # The two solutions of one well-conditioned problem: far closer than this unless
            # one of them is wrong.
            if not abs(ordered[key] - t[key]) <= 1e-12 * abs(t[key]):
                raise AssertionError("ordered fit %r, exact %r" % (ordered[key], t[key]))
        out.append(freeline(ordered["flat"], ordered["sdflat"]))
    out.append("")
    out.append(" Coefficients of Correction Function A + BCosTheta + CSin2Theta are:")
    out.append(" A      = " + ffield(t["A"], 10, 6) + " B      = " + ffield(t["B"], 10, 6) + " C      = "
               + ffield(t["C"], 10, 6))
    out.append(" S.D. A = " + ffield(t["sdA"], 10, 6) + " S.D. B = " + ffield(t["sdB"], 10, 6) + " S.D. C = "
               + ffield(t["sdC"], 10, 6))
    out.append("")
    out.append(" Zero = " + ffield(t["A"], 7, 4) + " Deg 2Th, S.D. Zero = " + ffield(t["sdA"], 7, 4) + " Deg 2Th")
    out.append(" SSD  = " + ffield(t["ssd"], 7, 4) + " mm,      S.D. SSD  = " + ffield(t["sdssd"], 7, 4) + " mm")
    out.append(" mu   = " + ffield(t["mu"], 7, 2) + " (1/mm)   S.D. mu   = " + ffield(t["sdmu"], 7, 2) + " (1/mm)")
    out.append("")
    out.append("")
    out.append(" d-Spacings, etc.")
    out.append(" " + "-" * 16)
    out.append(" n = " + ifield(len(ds["refl"]), 3))
    out.append("   h  k  l  2THobs   2THcor   2THcal   Del2TH    Do A       Dc A       ED A")
    out.append("")
    for (h, k, l, tt, tcor, tcal, dtt, do, dc, dd) in res["table"]:
        out.append(" " + ifield(h, 3) + ifield(k, 3) + ifield(l, 3) + ffield(tt, 9, 4) + ffield(tcor, 9, 4)
                   + ffield(tcal, 9, 4) + ffield(dtt, 8, 4) + ffield(do, 11, 6) + ffield(dc, 11, 6)
                   + ffield(dd, 11, 6))
    return out


def report(ds, mode, flags, known):
    return "".join(line + "\r\n" for line in head(ds) + body(ds, mode, flags, known))


def selftest():
    """Worked fields of the renderer, and the F-test's known points."""
    cases = [(0.5, 8, 4, "   .5000"), (-0.5, 8, 4, "  -.5000"), (0, 8, 4, "   .0000"), (-0.00004, 8, 4, "   .0000"),
             (-0.00006, 8, 4, "  -.0001"), (0.00005, 8, 4, "   .0001"), (9.99996, 8, 4, " 10.0000"),
             (1234.56789, 8, 4, "********"), (12.3456789, 9, 6, "12.345679"), (123.45, 9, 6, "*********"),
             (-3, 12, 6, "   -3.000000")]
    for v, w, d, want in cases:
        assert ffield(v, w, d) == want, (v, w, d, ffield(v, w, d), want)
    assert freeline(7) == " " + " " * 10 + "7"
    assert freeline(0.5) == " " + "  5.000000000000000E-001"
    assert freeline(1.5) == " " + "       1.500000000000000"
    assert freeline(1234567.0) == " " + " 1234567.000000000000000"
    assert freeline(-0.001) == " " + " -1.000000000000000E-003"
    assert abs(fprob1(1, 1.0) - 0.5) < 1e-6 and abs(fprob1(1, 3.0) - 2 / 3) < 1e-6
    assert abs(fprob1(2, 3.0) - math.sqrt(0.6)) < 1e-6
    assert fprob1(5, 4.06) < 0.9 < fprob1(10, 3.29)


# The reports of tests/e2e/reports, with the answers that reports/run.answers gives.
REPORTS = [
    ("cubic-known", ["known", "0.05", "-0.1", "5.0", "1.0", "0.5"]),
    ("mono-flat", ["user", "1001"]),
    ("hex-auto", ["auto"]),
]


def check(folder):
    """Recomputes the reports of the folder and compares them with the files there."""
    import os
    failed = 0
    for name, args in REPORTS:
        ds = readdataset(os.path.join(folder, name + ".TVA"))
        mode, flags, known = parseargs(args)
        got = report(ds, mode, flags, known).encode("latin-1")
        with open(os.path.join(folder, name + ".OUT"), "rb") as f:
            want = f.read()
        if got != want:
            print("differs:", name)
            failed += 1
    return 1 if failed else 0


# ---------------------------------------------------------------------------------------------
# Whole runs: the dialog's answers and the files of a worked case


class RunError(Exception):
    """The run ends with a run-time error report: a read that fails (its condition number and the
    unit it read), or a floating-point trap ("overflow", "divide by zero", "invalid")."""

    def __init__(self, number, unit=None):
        super().__init__(number, unit)
        self.number, self.unit = number, unit

    def report(self):
        if isinstance(self.number, int):
            # The message line after a read's report is the implementer's wording: left out.
            return "\r\nrun-time error F%04d: READ(%s)\r\n" % (self.number, self.unit)
        code = {"divide by zero": 6103, "overflow": 6104, "invalid": 6101}[self.number]
        return "\r\nrun-time error M%d: MATH\r\n- floating-point error: %s\r\n" % (code, self.number)


class EndOfInput(Exception):
    """A read that needs a value finds the input ended."""


class Stream:
    """The lines of one input: up to each line feed, a carriage return ending the characters."""

    def __init__(self, data):
        text = data.decode("latin-1")
        parts = text.split("\n")
        if parts and parts[-1] == "":
            parts.pop()
        self.lines = [p.split("\r")[0] for p in parts]
        self.pos = 0


NUMBER = r"[+-]?(\d+\.?\d*|\.\d+)([EeDd][+-]?\d+|[+-]\d+)?"


def convert(text, kind, width=1):
    if kind == "text":
        return text[:width].ljust(width)
    if kind == "int":
        if not re.fullmatch(r"[+-]?\d+", text):
            raise RunError(6101)
        v = int(text)
        if not -2 ** 31 <= v < 2 ** 31:
            raise RunError(6100)
        return v
    m = re.fullmatch(NUMBER, text)
    if not m:
        raise RunError(6103)
    mant, exp = m.group(1), m.group(2) or ""
    exp = exp.lstrip("EeDd")
    v = float(Decimal(text[0] + mant if text[0] in "+-" else mant) * Decimal(10) ** int(exp or "0"))
    if math.isinf(v):
        raise RunError(6102)
    return v


def readfree(stream, kinds, values, end_branch=False):
    """One free-form read: fills the targets in order (blanks, commas, line ends, nulls, r*v,
    a slash), starting at a line start and leaving the stream at the next one."""
    values = list(values)
    i, after_value, li, ci = 0, False, stream.pos, 0
    while i < len(kinds):
        if li >= len(stream.lines):
            if end_branch:
                stream.pos = li
                raise EndOfInput()
            raise RunError(6501)
        line = stream.lines[li]
        if ci >= len(line):
            li, ci = li + 1, 0
            continue
        ch = line[ci]
        if ch in " \t":
            ci += 1
            continue
        if ch == ",":
            ci += 1
            if after_value:
                after_value = False
            else:
                i += 1
            continue
        if ch == "/":
            stream.pos = li + 1
            return values
        # one value, perhaps r*v
        j = ci
        quoted = None
        count = 1
        if ch not in "'\"":
            while j < len(line) and line[j] not in " \t,/":
                j += 1
            word = line[ci:j]
            if "*" in word and word.split("*")[0].isdigit():
                count = int(word.split("*")[0])
                if count == 0:
                    raise RunError(6502)
                rest = word[word.index("*") + 1:]
                ci += word.index("*") + 1
                if rest == "" and not (ci < len(line) and line[ci] in "'\""):
                    i += count  # r nulls
                    after_value = True
                    continue
                if "*" in rest:
                    raise RunError(6503)
                j = ci
        if ci < len(line) and line[ci] in "'\"":
            delim, j, got = line[ci], ci + 1, ""
            while j < len(line):
                if line[j] == delim:
                    if j + 1 < len(line) and line[j + 1] == delim:
                        got += delim
                        j += 2
                        continue
                    j += 1
                    break
                got += line[j]
                j += 1
            quoted = got
        else:
            while j < len(line) and line[j] not in " \t,/":
                j += 1
        text = quoted if quoted is not None else line[ci:j]
        for _ in range(count):
            if i >= len(kinds):
                break
            kind = kinds[i]
            if quoted is not None and kind[0] != "text":
                raise RunError(6504)
            values[i] = convert(text, kind[0], kind[1])
            i += 1
        ci = j
        after_value = True
    stream.pos = li + 1
    return values


def readtext(stream, width):
    if stream.pos >= len(stream.lines):
        raise RunError(6501)
    line = stream.lines[stream.pos]
    stream.pos += 1
    return line[:width].ljust(width)


def formname(typed, default, upper, lower):
    trimmed = typed.rstrip(" ")
    if not trimmed:
        name = default
    elif len(trimmed) >= 4 and trimmed[-4:] in (upper, lower):
        name = typed
    else:
        name = trimmed + lower
    return name[:16].ljust(16)


def readset(stream):
    """The header of a data set as a run reads it: title, wavelength and radius, code, trial cell."""
    title = readtext(stream, 80)
    wl, radius = readfree(stream, [("real", 0)] * 2, [0.0, 0.0])
    system, = readfree(stream, [("int", 0)], [0])
    cell = readfree(stream, [("real", 0)] * 6, [0.0] * 6)
    return dict(title=title, wavelength=wl, radius=radius, system=system, cell=cell, refl=[])


def readlines(stream, ds, known):
    """The reflections to the end of the file, each corrected as it is read; True when a 301st
    stops the reading."""
    while True:
        try:
            r = readfree(stream, [("int", 0)] * 3 + [("real", 0)] * 2, [0, 0, 0, 0.0, 0.0], end_branch=True)
        except EndOfInput:
            return False
        if len(ds["refl"]) == 300:
            return True
        ds["refl"].append(tuple(r))
        th = r[3] * PI / 360
        if known is not None:
            th = finite(thetacorr(th, *known, ds["radius"]))
        ds.setdefault("thetas", []).append(th)


def finite(x):
    """A value the program's floating-point traps would stop at: overflow or an invalid result."""
    if not math.isfinite(x):
        raise RunError("overflow" if math.isinf(x) else "invalid")
    return x


def refusal(ds, flags, mode, too_many):
    """Why the data set is refused before the refinement, or None. The wording is the program's
    own choice; the conditions are those under which the method leaves no refinement to make."""
    system = ds["system"]
    if system not in CELL_TERMS:
        return "crystal system code %d is not 1 to 7" % system
    if too_many:
        return "more than 300 reflections"
    params = CELL_TERMS[system] + (sum(flags) if mode == "user" else 0)
    if len(ds["refl"]) <= params:
        return "%d reflections for %d parameters" % (len(ds["refl"]), params)
    a, b, c, al, be, ga = ds["cell"]
    deg = PI / 180
    ca, cb, cg = math.cos(al * deg), math.cos(be * deg), math.cos(ga * deg)
    if not (a > 0 and b > 0 and c > 0 and 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg > 0):
        return "the trial cell describes no cell"
    for i, ((h, k, l, tt, aux), th) in enumerate(zip(ds["refl"], ds.get("thetas", [])), 1):
        if h == 0 and k == 0 and l == 0:
            return "reflection %d has indices 0 0 0" % i
        if not 0 < th * 360 / PI < 180:
            return "reflection %d (%d %d %d) has two-theta outside 0 to 180" % (i, h, k, l)
    return None


def freetext(text):
    """A free-form line of text: its leading blank and at most 78 columns a record."""
    out = []
    while True:
        out.append(" " + text[:78])
        text = text[78:]
        if not text:
            return out


BANNER = [" Least-Squares Refinement of Cell Dimensions from Powder Data", " by the Cohen Method"] + \
    [None] * 4 + ["  "] + [None] * 4 + ["  "]  # None: a line of the credits, worded by the implementer


def runcase(folder):
    """A whole run of the worked case: the dialog played from its answers, each data set read,
    refused or refined and reported as the method prescribes. Returns the report files it leaves (by
    name), the console lines, standard error and the exit status."""
    import os
    files = {}
    start = os.path.join(folder, "files")
    for name in os.listdir(start):
        path = os.path.join(start, name)
        if name != ".keep":
            files[name] = open(path, "rb").read() if os.path.isfile(path) else None
    with open(os.path.join(folder, "stdin"), "rb") as f:
        console = Stream(f.read())
    shown = list(BANNER)  # console lines: a free-form record without its carriage control
    written = {}      # report files written in this run, by name
    connected = None  # the report file's name while it is open
    known_values = [0.0] * 5
    answer = " "  # the one holder of every yes/no answer: a null answer leaves the last one
    stderr, status = "", 0

    def say(*lines):
        shown.extend(lines)

    def ask(read, *args):
        try:
            return read(console, *args)
        except RunError as e:
            e.unit = "CON"
            raise

    try:
        while True:
            say("Input Data Filename (Extension must be .TVA)", "Default: TORVA.TVA")
            name = formname(ask(readtext, 16), "TORVA.TVA", ".TVA", ".tva")
            data = files.get(name.rstrip(" "))
            if data is None or not Stream(data).lines:
                say(" File I/O Error")  # missing, a folder, or empty
                break
            say("Output Data Filename (Extension will be .OUT)", "Existing file will be overwritten!",
                "Default: TORVA.OUT")
            out_name = formname(ask(readtext, 16), "TORVA.OUT", ".OUT", ".out")
            say(" Correct TwoTheta Values for Known Zero Error, etc", " (Yes=Y,No=N)")
            answer, = ask(readfree, [("text", 1)], [answer])
            known = None
            flags, mode = (0, 0, 0, 0), "user"
            if answer in "Yy":
                say(" Make Correction for Obs. Two-Theta values:", " SSD: Specimen Displacement",
                    "Mu:  Linear Absorption Cofficient ", " Input 0 if no correction is needed!",
                    " Input Zero Shift (Deg.), SSD (mm) & Mu (1/mm) ")
                known_values[:3] = ask(readfree, [("real", 0)] * 3, known_values[:3])
                say(" Input Specimen Thickness (mm) & Divergence Slit (Deg)")
                known_values[3:] = ask(readfree, [("real", 0)] * 2, known_values[3:])
                known = tuple(known_values)
            else:
                say(" Automatic refinement (1) or user defined setting(2)?", "Input 1 or 2 ")
                choice, = ask(readfree, [("int", 0)], [0])
                if choice == 2:
                    say(" Note:You should not refine more than two error terms",
                        " at the same time due to parameter correlations!!! ")
                    typed = []
                    for question in (" Refine Zero-shift Error (Yes=Y, No=N)",
                                     "Refine Specimen Displacement Error (Yes=Y, No=N)",
                                     "Refine Specimen Transparency Error (Yes=Y, No=N)",
                                     "Refine Flat-specimen error (Yes=Y, No=N)"):
                        say(question)
                        typed.append(ask(readtext, 1))
                    flags, answer = tuple(int(t in "Yy") for t in typed), typed[-1]
                else:
                    mode = "auto"
            report = out_name.rstrip(" ")
            if report == name.rstrip(" ") or "/" in report or files.get(report, b"") is None:
                say(" File I/O Error")  # cannot be opened, or would overwrite the data set
                break
            say(" ", " ", "Save file " + out_name + " for output")
            if report != connected:
                connected = report
                written[report] = []
                files.setdefault(report, b"")
            lines = written[report]
            stream = Stream(data)
            try:
                ds = readset(stream)
                lines += head(ds)
                too_many = readlines(stream, ds, known)
                why = refusal(ds, flags, mode, too_many)
                if why is not None:
                    text = freetext(" Data set refused: " + why)
                    say(*(l[1:] for l in text))
                    lines += text
                else:
                    out = body(ds, mode, flags, known)
                    if out[-1].startswith("  Refinement failed: "):
                        say(out[-1][1:])
                    lines += out
            except RunError as e:
                if e.unit is None and isinstance(e.number, int):
                    e.unit = name.rstrip(" ")
                raise
            except OverflowError as e:
                raise RunError("overflow") from e
            except ZeroDivisionError as e:
                raise RunError("divide by zero") from e
            say("Do you want to refine another data set? (Yes=Y, No=N)")
            answer = ask(readtext, 1)
            if answer not in "Yy":
                say("Stop - Program terminated.")
                break
    except RunError as e:
        stderr, status = e.report(), 1
    # A report file keeps its old content unless this run wrote to it.
    reports = {n: "".join(l + "\r\n" for l in w).encode("latin-1") if w else files[n] for n, w in written.items()}
    return reports, shown, stderr, status


def checkcases(folder):
    """Replays every worked case of the folder and compares what the run leaves with the case's
    expected output: every report file byte for byte, the console line by line (the lines of the
    credits only counted), standard error (the wording of a failed read's message left out) and
    the exit status. Every case folder is checked; one that expects a report file this
    calculation does not give, or the reverse, differs."""
    import os
    failed = 0
    names = sorted(n for n in os.listdir(folder) if os.path.isdir(os.path.join(folder, n)))
    for name in names:
        case = os.path.join(folder, name)
        got, shown, stderr, status = runcase(case)
        expected = os.path.join(case, "expected")
        want = {}
        for f in os.listdir(os.path.join(expected, "files")):
            path = os.path.join(expected, "files", f)
            if os.path.isfile(path) and f.upper().endswith(".OUT"):
                want[f] = open(path, "rb").read()
        # A report file the run did not write is compared too: it must be as the run found it.
        start = os.path.join(case, "files")
        for f in want:
            if f not in got and os.path.isfile(os.path.join(start, f)):
                got[f] = open(os.path.join(start, f), "rb").read()
        differ = sorted(f for f in set(got) | set(want) if got.get(f) != want.get(f))
        console = open(os.path.join(expected, "stdout"), "rb").read().decode("latin-1").split("\r\n")
        if console[-1] != "" or len(console) - 1 != len(shown) or any(
                g is not None and g != w for g, w in zip(shown, console)):
            differ.append("stdout")
        err = open(os.path.join(expected, "stderr"), "rb").read().decode("latin-1")
        if err.startswith("\r\nrun-time error F"):
            err = "\r\n".join(err.split("\r\n")[:2]) + "\r\n"
        if err != stderr:
            differ.append("stderr")
        if int(open(os.path.join(expected, "status")).read()) != status:
            differ.append("status")
        if differ:
            print("differs: %s (%s)" % (name, ", ".join(differ)))
            failed += 1
    print("%d worked cases, %d differ" % (len(names), failed))
    return 1 if failed else 0


def parseargs(args):
    mode, known, flags = args[0], None, (0, 0, 0, 0)
    if mode == "user":
        flags = tuple(int(ch) for ch in args[1])
    elif mode == "known":
        known = tuple(float(v) for v in args[1:6])
        mode = "user"
    return mode, flags, known


def main(argv):
    selftest()
    if argv[1] == "--check":
        sys.exit(check(argv[2]))
    if argv[1] == "--cases":
        sys.exit(checkcases(argv[2]))
    ds = readdataset(argv[1])
    mode, flags, known = parseargs(argv[2:])
    sys.stdout.buffer.write(report(ds, mode, flags, known).encode("latin-1"))


if __name__ == "__main__":
    main(sys.argv)
