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

Plain Python 3, no third-party packages. Usage:

    cohen_check.py DATASET auto                 automatic mode
    cohen_check.py DATASET user ZDTF            user-defined; four 0/1 flags, e.g. 1010
    cohen_check.py DATASET known z s mu t slit  known corrections
    cohen_check.py --check FOLDER               recompute the reports kept in FOLDER

The report of the data set goes to standard output, CR LF line ends, as the program writes it
(the corrections block and the corrected copy included). A data set that the program would
refuse is not handled here.
"""

import math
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


def refine(ds, mode, flags, known):
    system, lam, R = ds["system"], ds["wavelength"], ds["radius"]
    n = CELL_TERMS[system]
    a, b, c, al, be, ga = ds["cell"]
    rcell, _ = metric(a, b, c, al * PI / 180, be * PI / 180, ga * PI / 180)
    trial = quadform(rcell)
    used_trial = usedcoefficients(system, trial)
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
    cell, V, _ = directcell(q)
    grads = cellgradients(q)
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
    return dict(unstable=unstable, flags=flags, nu=nu, chisq=best[k], p=p,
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


def report(ds, mode, flags, known):
    out = [ds["title"], " " * 33 + ",", " Refined Cell Dimensions by Cohen s Method of Least Squares",
           " " + "-" * 58, "", " Refinement Code:", "", NAMES[ds["system"]],
           " Wavelength = " + ffield(ds["wavelength"], 8, 6) + " A", "", " Trial  Cell  Dimensions",
           " " + "-" * 23]
    out += celllines(ds["cell"])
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
        out.append(freeline(t["flat"], t["sdflat"]))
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
    return "".join(line + "\r\n" for line in out)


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
    ds = readdataset(argv[1])
    mode, flags, known = parseargs(argv[2:])
    sys.stdout.buffer.write(report(ds, mode, flags, known).encode("latin-1"))


if __name__ == "__main__":
    main(sys.argv)
