#!/usr/bin/env python3
"""Differential check of the impedance fit engine against scipy.

scipy.optimize.least_squares (method "trf", the same bounds, the same twelve
model functions written again below, the same unweighted sum of squared
residuals) refits every spectrum and model of the engine's check table from
the engine's own start values. The engine passes a row when its error is at
most 1.01 times scipy's. The table also names the best error found by any of
the fits (the engine, scipy from the engine's start, scipy polishing the
engine's result) and counts the engine's fits within 1 % of it.

    python3 bench/scipy_fit_check.py [build/bench/bench_fit_engine]

The benchmark program supplies the table (--table) and calls this script with
--time to measure scipy's fit of one model as its speed reference.

Needs python3-numpy and python3-scipy (Debian packages); not part of the
test suite.
"""

import json
import math
import statistics
import subprocess
import sys
import time

import numpy as np
from scipy.optimize import least_squares

TWO_PI = 6.283185307179586
PI = 3.141592653589793
SQRT_2 = 1.4142135623730951

NAMES = [
    ("RC Parallel", ["R", "C"]),
    ("Randles", ["Rs", "Rct", "Cdl"]),
    ("Randles-CPE", ["Rs", "Rct", "Q", "n"]),
    ("Randles-Warburg", ["Rs", "Rct", "Cdl", "W"]),
    ("Randles-CPE-Warburg", ["Rs", "Rct", "Q", "n", "W"]),
    ("Voigt-2RC", ["Rs", "R1", "C1", "R2", "C2"]),
    ("Gerischer", ["Rs", "Rg", "k", "Cdl"]),
    ("Two-Time-Constant", ["Rs", "R1", "C1", "R2", "C2"]),
    ("Transmission-Line-Simple", ["Rs", "Rp", "Cp", "Rion"]),
    ("Transmission-Line-Warburg", ["Rs", "Rp", "Cp", "Rion", "W"]),
    ("Dual-CPE", ["Rs", "Rct1", "Q1", "n1", "Rct2", "Q2", "n2"]),
    ("Voigt-2CPE", ["Rs", "R1", "Q1", "n1", "R2", "Q2", "n2"]),
]

# Parameters of which are CPE exponents, bounded to (0, 1]; every other
# parameter is bounded below by 0.
EXPONENTS = {"n", "n1", "n2"}


def z_c(w, C):
    return 1.0 / (1j * w * C)


def z_q(w, Q, n):
    return 1.0 / (Q * np.power(w, n) * np.exp(1j * n * PI * 0.5))


def z_w(w, W):
    s = W / np.sqrt(w) / SQRT_2
    return s - 1j * s


def par(a, b):
    return (a * b) / (a + b)


def coth(g):
    # The engine switches to this form where e^g would overflow.
    big = g.real > 350.0
    e2 = np.exp(-2.0 * np.where(big, g, 0.0))
    far = (1.0 + e2) / (1.0 - e2)
    gs = np.where(big, 0.0, g)
    near = (np.exp(gs) + np.exp(-gs)) / (np.exp(gs) - np.exp(-gs))
    return np.where(big, far, near)


def tl_simple(f, Rs, Rp, Cp, Rion):
    w = TWO_PI * f
    if Cp <= 0.0 or Rp <= 0.0:
        return np.full(f.shape, Rs + Rion + Rp, dtype=complex)
    gamma = np.sqrt(1j * w * Cp * Rion) * np.sqrt(f / (1.0 / (TWO_PI * Rion * Cp)))
    z0 = np.sqrt(Rion * z_c(w, Cp))
    with np.errstate(over="ignore", invalid="ignore"):
        e_plus = np.exp(gamma)
        e_minus = np.exp(-gamma)
        line = par(Rp, z0 * (e_plus + e_minus) / (e_plus - e_minus))
        z = np.where(np.abs(e_plus) > 1e10, z0, line)
    z = np.where(np.abs(gamma) < 1e-6, Rp + Rion / 3.0, z)
    return Rs + z


def dual_cpe(f, Rs, R1, Q1, n1, R2, Q2, n2):
    w = TWO_PI * f
    if Q1 <= 0.0 or Q2 <= 0.0 or R1 <= 0.0 or R2 <= 0.0:
        return np.full(f.shape, R1 + Rs + R2, dtype=complex)
    n1 = 0.01 if n1 <= 0.0 else min(n1, 1.0)
    n2 = 0.01 if n2 <= 0.0 else min(n2, 1.0)
    return Rs + par(R1, z_q(w, Q1, n1)) + par(R2, z_q(w, Q2, n2))


def model_impedance(model, f, p):
    w = TWO_PI * f
    if model == 0:
        R, C = p
        return R / (1.0 + 1j * w * R * C)
    if model == 1:
        Rs, Rct, Cdl = p
        return Rs + par(Rct, z_c(w, Cdl))
    if model == 2:
        Rs, Rct, Q, n = p
        return Rs + par(Rct, z_q(w, Q, n))
    if model == 3:
        Rs, Rct, Cdl, W = p
        return Rs + par(z_c(w, Cdl), Rct + z_w(w, W))
    if model == 4:
        Rs, Rct, Q, n, W = p
        return Rs + par(z_q(w, Q, n), Rct + z_w(w, W))
    if model in (5, 7):
        Rs, R1, C1, R2, C2 = p
        return Rs + R1 / (1.0 + 1j * w * R1 * C1) + R2 / (1.0 + 1j * w * R2 * C2)
    if model == 6:
        Rs, Rg, k, Cdl = p
        return Rs + par(Rg / np.sqrt(1.0 + 1j * w / k), z_c(w, Cdl))
    if model == 8:
        return tl_simple(f, *p)
    if model == 9:
        Rs, Rp, Cp, Rion, W = p
        zf = Rp + z_w(w, W)
        z0 = np.sqrt(zf * z_c(w, Cp))
        gamma = np.sqrt(1j * w * Cp * zf)
        return Rs + Rion + z0 * coth(gamma)
    return dual_cpe(f, *p)


def residuals(p, model, f, z):
    with np.errstate(all="ignore"):
        d = model_impedance(model, f, p) - z
    r = np.empty(2 * len(f))
    r[0::2] = d.real
    r[1::2] = d.imag
    # least_squares refuses non-finite residuals; a huge one turns the step away.
    r[~np.isfinite(r)] = 1e150
    return r


def ssr(model, p, f, z):
    with np.errstate(all="ignore"):
        d = model_impedance(model, f, np.asarray(p, dtype=float)) - z
    return float(np.sum(d.real ** 2 + d.imag ** 2))


def bounds_of(model):
    names = NAMES[model][1]
    lower = [0.0] * len(names)
    upper = [1.0 if n in EXPONENTS else np.inf for n in names]
    return lower, upper


def inside(x, lower, upper):
    # trf starts from a strictly feasible point.
    x = np.array(x, dtype=float)
    for i in range(len(x)):
        lo, hi = lower[i], upper[i]
        if not x[i] > lo:
            x[i] = lo + (1e-12 if hi == np.inf else 1e-6 * (hi - lo))
        if x[i] >= hi:
            x[i] = hi - 1e-9 * max(1.0, abs(hi))
    return x


def scipy_fit(model, x0, f, z):
    lower, upper = bounds_of(model)
    res = least_squares(residuals, inside(x0, lower, upper), args=(model, f, z),
                        method="trf", bounds=(lower, upper), x_scale="jac",
                        ftol=1e-12, xtol=1e-12, gtol=1e-12, max_nfev=2000)
    return res.x, ssr(model, res.x, f, z)


def spectrum_arrays(points):
    f = np.array([p[0] for p in points])
    z = np.array([complex(p[1], p[2]) for p in points])
    return f, z


def time_model(path, rounds):
    """Median time of scipy's fit of one model; the row is read from path."""
    with open(path) as fh:
        row = json.load(fh)
    f, z = spectrum_arrays(row["points"])
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        scipy_fit(row["model"], row["start"], f, z)
        times.append((time.perf_counter() - t0) * 1000.0)
    print("%.6f" % statistics.median(times))


def check(bench):
    rows = [json.loads(line) for line in
            subprocess.run([bench, "--table"], check=True, capture_output=True,
                           text=True).stdout.splitlines() if line.startswith("{")]
    failures = 0
    within = 0
    fitted = 0
    ratios = []
    print("%-24s %-26s %13s %13s %13s %9s %5s %s" % (
        "spectrum", "model", "engine", "scipy", "best", "eng/best", "conv", "verdict"))
    for row in rows:
        model = row["model"]
        label = NAMES[model][0]
        if not row["fitted"]:
            print("%-24s %-26s %13s %13s %13s %9s %5s %s" % (
                row["spectrum"], label, "-", "-", "-", "-", "-", "not fitted"))
            continue
        fitted += 1
        f, z = spectrum_arrays(row["points"])
        engine = row["error"]
        _, from_start = scipy_fit(model, row["start"], f, z)
        _, polished = scipy_fit(model, row["params"], f, z)
        best = min(engine, from_start, polished)
        ratio = engine / best if best > 0 else (1.0 if engine == 0 else math.inf)
        ratios.append((ratio, row["spectrum"], label))
        ok = engine <= 1.01 * from_start
        failures += not ok
        within += ratio <= 1.01
        print("%-24s %-26s %13.6g %13.6g %13.6g %9.4g %5s %s" % (
            row["spectrum"], label, engine, from_start, best, ratio,
            "yes" if row["converged"] else "no", "ok" if ok else "ABOVE SCIPY"))
    print()
    print("fits within 1 %% of the best error: %d of %d" % (within, fitted))
    print("engine above 1.01 x scipy from the same start: %d" % failures)
    ratios.sort(reverse=True)
    for ratio, spectrum, label in ratios[:5]:
        print("  worst: %-24s %-26s %.4g x the best" % (spectrum, label, ratio))
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "--time":
        rounds = int(argv[3]) if len(argv) > 3 else 21
        time_model(argv[2], rounds)
        return 0
    bench = argv[1] if len(argv) > 1 else "build/bench/bench_fit_engine"
    return check(bench)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
