#!/usr/bin/env python3
"""Differential check of the impedance fit engine against scipy.

scipy.optimize.least_squares (method "trf", the same bounds, the same twelve
model functions written again below, the same unweighted sum of squared
residuals) refits every spectrum and model of the engine's check table: from
the engine's own start values, from a start read off the spectrum's plot
(high-frequency intercept, apex of each arc, where each arc closes or a
low-frequency tail begins) and from random starts in each parameter's
physical range (40 by default). The reference is the best of these and the
engine; a fit is within budget when the engine's error is at most 1.01 times
it. The table holds real measured spectra, spectra like measured ones (each
by every model) and synthetic cells; for each, at least 98 % of the fits must
be within budget, no fit above 1.10 times the reference may report
converged, no parameter may leave its bounds, and the measured spectra fitted
in reverse order or scaled (rows' "variants") must give the same error to
1 %, and at most 5 % of the fits at the best minimum (within 1 % of the
reference) may report not converged. No fit may end above what the engine as first written reached where
that converged inside the bounds (recorded in literal_engine_results.jsonl
beside this script). Every miss is listed with what the engine said.

    python3 bench/scipy_fit_check.py [build/bench/bench_fit_engine | ROWS.jsonl]
                                     [--starts=40] [--jobs=2]

The benchmark program supplies the table (--table) and calls this script with
--time FILE ROUNDS to measure scipy's fits of the rows in FILE (one JSON row
each, from their start values, at scipy's default tolerances; one median per
spectrum) as its speed reference.

Needs python3-numpy and python3-scipy (Debian packages); not part of the
test suite.
"""

import json
import math
import multiprocessing
import os
import statistics
import subprocess
import sys
import time
import zlib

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
        z = par(Rp, z0 * coth(gamma))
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


# The check asks scipy for its best: tolerances of 1e-12 and up to 2000
# evaluations find the minimum a little more surely than the defaults, which
# makes the reference harder to reach. The speed reference (--time) runs
# scipy as a user would, at its own default tolerances; x_scale "jac" stays
# (with the default scale of 1, scipy stops far from the minimum on spectra
# of kiloohms and more).
TIGHT = {"ftol": 1e-12, "xtol": 1e-12, "gtol": 1e-12, "max_nfev": 2000}


def scipy_fit(model, x0, f, z, tolerances=TIGHT):
    lower, upper = bounds_of(model)
    res = least_squares(residuals, inside(x0, lower, upper), args=(model, f, z),
                        method="trf", bounds=(lower, upper), x_scale="jac", **tolerances)
    return res.x, ssr(model, res.x, f, z)


def spectrum_arrays(points):
    f = np.array([p[0] for p in points])
    z = np.array([complex(p[1], p[2]) for p in points])
    return f, z


# ---------------------------------------------------------------------------
# A start read off the spectrum as one would from its plots: the
# high-frequency intercept, the apex of each arc and the real part where it
# closes (or where a low-frequency tail begins), written independently of the
# engine's own start values.

def smooth3(y):
    s = y.copy()
    s[1:-1] = (y[:-2] + y[1:-1] + y[2:]) / 3.0
    return s


def spectrum_features(f, z):
    order = np.argsort(-f, kind="stable")
    f, z = f[order], z[order]
    x, y, w = z.real, -z.imag, TWO_PI * f
    n = len(f)
    capacitive = np.nonzero(y >= 0)[0]
    i0 = int(capacitive[0]) if len(capacitive) else 0
    if 0 < i0 and y[i0] != y[i0 - 1]:
        # An inductive tail: the intercept lies where -Z'' crosses zero.
        x_hf = x[i0 - 1] + (x[i0] - x[i0 - 1]) * (0.0 - y[i0 - 1]) / (y[i0] - y[i0 - 1])
    else:
        x_hf = x[i0]
    ys = smooth3(y)
    top = ys[i0:].max() if i0 < n else 0.0
    peaks = [i for i in range(i0 + 1, n - 1)
             if ys[i] >= ys[i - 1] and ys[i] > ys[i + 1] and ys[i] > 0.05 * top]
    peaks = sorted(sorted(peaks, key=lambda i: -ys[i])[:2])
    arcs = []
    left = x_hf
    tail = False
    for j, p in enumerate(peaks):
        if j + 1 < len(peaks):
            v = p + int(np.argmin(ys[p:peaks[j + 1] + 1]))
        else:
            v = p + int(np.argmin(ys[p:]))
            tail = v < n - 1
        right = x[v] if j + 1 < len(peaks) or tail else x[n - 1]
        arcs.append({"w": w[p], "R": right - left, "h": y[p]})
        left = right
    scale = max(abs(x[n - 1]), abs(x).max() * 1e-3, 1e-12)
    for a in arcs:
        a["R"] = max(a["R"], 1e-3 * scale)
    return {"w": w, "x": x, "y": y, "i0": i0, "x_hf": x_hf, "arcs": arcs, "tail": tail,
            "x_end": left if arcs else x[n - 1], "scale": scale}


def depression(h, R):
    return float(np.clip(4.0 / PI * math.atan2(2.0 * h, R), 0.4, 1.0))


def readoff_start(model, f, z):
    ft = spectrum_features(f, z)
    w, x, y, arcs, scale = ft["w"], ft["x"], ft["y"], ft["arcs"], ft["scale"]
    tiny = 1e-3 * scale
    Rs = max(ft["x_hf"], tiny)
    w_mid = math.sqrt(w[0] * w[-1])
    total = max(ft["x_end"] - Rs, tiny) if arcs else max(x[-1] - Rs, tiny)
    main_w = max(arcs, key=lambda a: a["h"])["w"] if arcs else w_mid
    main_h = max(a["h"] for a in arcs) if arcs else max(y.max(), tiny)
    w_low, y_low = w[-1], max(y[-1], tiny)
    W = y_low * math.sqrt(2.0 * w_low) if ft["tail"] else 0.01 * total * math.sqrt(2.0 * w_low)
    n_main = depression(main_h, total)
    if len(arcs) >= 2:
        pair = [(a["R"], a["w"], depression(a["h"], a["R"])) for a in arcs[:2]]
    elif ft["tail"]:
        pair = [(total, main_w, n_main), (max(3.0 * total, tiny), w_low, 0.9)]
    else:
        pair = [(0.5 * total, 3.0 * main_w, n_main), (0.5 * total, main_w / 3.0, n_main)]
    if model == 0:
        R = Rs + total
        return [R, 1.0 / (main_w * R)]
    if model in (1, 3):
        p = [Rs, total, 1.0 / (main_w * total)]
        return p + [W] if model == 3 else p
    if model in (2, 4):
        p = [Rs, total, 1.0 / (total * main_w ** n_main), n_main]
        return p + [W] if model == 4 else p
    if model in (5, 7):
        (R1, w1, _), (R2, w2, _) = pair
        return [Rs, R1, 1.0 / (w1 * R1), R2, 1.0 / (w2 * R2)]
    if model == 6:
        i0 = ft["i0"]
        Cdl = 1.0 / (main_w * total)
        if y[i0] > 0:
            Cdl = min(Cdl, 1.0 / (w[i0] * y[i0]))
        return [Rs, total, main_w / math.sqrt(3.0), Cdl]
    if model == 8:
        return [Rs, 0.7 * total, 1.0 / (main_w * 0.7 * total), 0.9 * total]
    if model == 9:
        return [0.5 * Rs, total, 1.0 / (main_w * total), 0.5 * Rs, W]
    (R1, w1, n1), (R2, w2, n2) = pair
    return [Rs, R1, 1.0 / (R1 * w1 ** n1), n1, R2, 1.0 / (R2 * w2 ** n2), n2]


# ---------------------------------------------------------------------------
# Random starts, each parameter drawn in its physical range for the spectrum:
# resistances log-uniform from 1e-4 to 10 times the largest |Z|, time
# constants (capacitances, CPE coefficients, rates) from apex frequencies
# log-uniform over the sweep and a decade beyond, exponents uniform in
# 0.4-1, Warburg coefficients from resistances at those frequencies.

KINDS = {"R": "r", "Rs": "r", "Rct": "r", "R1": "r", "R2": "r", "Rct1": "r", "Rct2": "r",
         "Rg": "r", "Rp": "r", "Rion": "r", "C": "c", "Cdl": "c", "C1": "c", "C2": "c",
         "Cp": "c", "Q": "q", "Q1": "q", "Q2": "q", "n": "n", "n1": "n", "n2": "n",
         "W": "w", "k": "k"}


def random_start(model, f, z, rng):
    top = float(np.abs(z).max()) or 1.0
    w_low, w_high = TWO_PI * float(f.min()) / 10.0, TWO_PI * float(f.max()) * 10.0
    names = NAMES[model][1]

    def log_uniform(a, b):
        return math.exp(rng.uniform(math.log(a), math.log(b)))

    def resistance():
        return log_uniform(1e-4 * top, 10.0 * top)

    p = [0.0] * len(names)
    for i, name in enumerate(names):
        kind = KINDS[name]
        if kind == "r":
            p[i] = resistance()
        elif kind == "n":
            p[i] = rng.uniform(0.4, 1.0)
        elif kind == "k":
            p[i] = log_uniform(w_low, w_high)
        elif kind == "w":
            p[i] = resistance() * math.sqrt(2.0 * log_uniform(w_low, w_high))
    for i, name in enumerate(names):
        kind = KINDS[name]
        if kind == "c":
            p[i] = 1.0 / (log_uniform(w_low, w_high) * resistance())
        elif kind == "q":
            n = p[i + 1]
            p[i] = 1.0 / (resistance() * log_uniform(w_low, w_high) ** n)
    return p


# ---------------------------------------------------------------------------
# What the engine reached as first written (no bounds, damping by the identity,
# one start), recorded for the rows of the table: no fit may end above such a
# result where it converged inside the bounds.

LITERAL_RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "literal_engine_results.jsonl")


def points_sum(points):
    total = 0.0
    for p in points:
        for v in p:
            total += v
    return total


def literal_results():
    try:
        with open(LITERAL_RESULTS) as fh:
            rows = [json.loads(line) for line in fh if line.startswith("{")]
    except OSError:
        return {}
    return {(r["spectrum"], r["model"]): r for r in rows}


def time_models(path, rounds):
    """Median time of scipy's fits of the rows in path (one JSON row each,
    from the row's start values, at scipy's default tolerances), one line
    per spectrum in the order they first appear: every row of the spectrum
    fitted in each round."""
    with open(path) as fh:
        rows = [json.loads(line) for line in fh if line.startswith("{")]
    groups = {}
    for row in rows:
        groups.setdefault(row["spectrum"], []).append(
            (row["model"], row["start"]) + spectrum_arrays(row["points"]))
    for fits in groups.values():
        times = []
        for _ in range(rounds):
            t0 = time.perf_counter()
            for model, start, f, z in fits:
                scipy_fit(model, start, f, z, {})
            times.append((time.perf_counter() - t0) * 1000.0)
        print("%.6f" % statistics.median(times))


def ratio_to(value, best):
    if best > 0:
        return value / best
    return 1.0 if value == 0 else math.inf


def scipy_references(job):
    """scipy's errors for one row: from the engine's start values, from the
    start read off the plot, and the best from the random starts."""
    row, random_starts = job
    model = row["model"]
    f, z = spectrum_arrays(row["points"])
    _, from_start = scipy_fit(model, row["start"], f, z)
    _, from_readoff = scipy_fit(model, readoff_start(model, f, z), f, z)
    from_random = math.inf
    rng = np.random.default_rng(zlib.crc32(("%s/%d" % (row["spectrum"], model)).encode()))
    for _ in range(random_starts):
        _, e = scipy_fit(model, random_start(model, f, z, rng), f, z)
        from_random = min(from_random, e)
    return from_start, from_readoff, from_random


def check(bench, random_starts, jobs):
    misses = []
    if bench.endswith(".jsonl"):
        # Rows written before (bench_fit_engine --table or --measured > FILE).
        with open(bench) as fh:
            lines = fh.read().splitlines()
    else:
        lines = subprocess.run([bench, "--table"], check=True, capture_output=True,
                               text=True).stdout.splitlines()
    rows = [json.loads(line) for line in lines if line.startswith("{")]
    fitted = [(row, random_starts) for row in rows if row["fitted"]]
    with multiprocessing.Pool(jobs) as pool:
        references = iter(pool.map(scipy_references, fitted, chunksize=1))
    literal = literal_results()
    totals = {}
    # Per model over every table: fits at the best minimum, of them reported
    # not converged, and converged with a parameter the data do not determine.
    by_model = {}
    worst = []
    head = "%-22s %-26s %12s %12s %12s %8s %4s %12s %s" % (
        "spectrum", "model", "engine", "scipy/start", "scipy/read", "eng/best", "1 %",
        "first engine", "verdict")
    current_set = None
    for row in rows:
        model = row["model"]
        label = NAMES[model][0]
        row_set = row.get("set", "synthetic")
        if row_set != current_set:
            current_set = row_set
            print("\n%s spectra\n%s" % (row_set, head))
        t = totals.setdefault(row_set, {"fits": 0, "within": 0, "above_scipy": 0,
                                        "above_literal": 0, "literal": 0, "outside": 0,
                                        "stale": 0, "at_best_not_converged": 0,
                                        "undetermined": 0})
        if not row["fitted"]:
            print("%-22s %-26s %12s" % (row["spectrum"], label, "not fitted"))
            continue
        engine = row["error"]
        from_start, from_readoff, from_random = next(references)
        best = min(engine, from_start, from_readoff, from_random)
        ratio = ratio_to(engine, best)
        within = ratio <= 1.01
        t.setdefault("converged_far", 0)
        t.setdefault("unphysical", 0)
        t.setdefault("variant_off", 0)
        if row.get("converged") and ratio > 1.10:
            t["converged_far"] += 1
            misses.append((row_set, row["spectrum"], label, ratio, "CONVERGED FAR"))
        elif ratio > 1.01:
            misses.append((row_set, row["spectrum"], label, ratio,
                           "converged" if row.get("converged") else
                           "not converged: " + row.get("note", "")))
        params = row["params"]
        lower, upper = bounds_of(model)
        if any(not math.isfinite(v) or v < lower[i] or v > upper[i] for i, v in enumerate(params)):
            t["unphysical"] += 1
            misses.append((row_set, row["spectrum"], label, ratio, "NON-PHYSICAL"))
        for v in row.get("variants", []):
            expected = engine * v["factor"] ** 2
            if not abs(v["error"] - expected) <= 0.01 * max(expected, 1e-300):
                t["variant_off"] += 1
                misses.append((row_set, row["spectrum"], label, v["error"] / expected,
                               "VARIANT " + v["name"]))
        above_scipy = engine > 1.01 * from_start
        literal_text = "-"
        above_literal = False
        # The long transmission line now keeps Rp in parallel (the first
        # engine dropped it): its recorded errors belong to another function.
        first = literal.get((row["spectrum"], model)) if model != 8 else None
        if first is not None and first["points_sum"] != points_sum(row["points"]):
            t["stale"] += 1
            literal_text = "stale"
        elif first is not None and first["converged"]:
            literal_text = "%.6g" % first["error"]
            if first["in_bounds"]:
                t["literal"] += 1
                above_literal = engine > first["error"] * (1 + 1e-9)
            else:
                t["outside"] += 1
                literal_text += "*"
        t["fits"] += 1
        t["within"] += within
        m = by_model.setdefault(label, [0, 0, 0])
        m[0] += within
        if within and row.get("converged") and row.get("undetermined"):
            m[2] += 1
        if within and not row.get("converged"):
            m[1] += 1
            t["at_best_not_converged"] += 1
            misses.append((row_set, row["spectrum"], label, ratio,
                           "AT THE BEST, NOT CONVERGED: " + row.get("note", "")))
        if row.get("converged") and row.get("undetermined"):
            t["undetermined"] += 1
        t["above_scipy"] += above_scipy
        t["above_literal"] += above_literal
        worst.append((ratio, row_set, row["spectrum"], label))
        verdict = []
        if above_scipy:
            verdict.append("ABOVE SCIPY")
        if above_literal:
            verdict.append("ABOVE FIRST ENGINE")
        print("%-22s %-26s %12.6g %12.6g %12.6g %8.4g %4s %12s %s" % (
            row["spectrum"], label, engine, from_start, from_readoff, ratio,
            "yes" if within else "NO", literal_text, " ".join(verdict) or "ok"))
    print()
    print("engine: the engine's error; scipy/start, scipy/read: scipy's least_squares from "
          "the engine's start values and from a start read off the plot; eng/best: the "
          "engine over the best of the three; first engine: the engine as first written, "
          "where it converged (* outside the bounds, not counted)")
    failed = False
    for name, t in totals.items():
        share = 100.0 * t["within"] / t["fits"] if t["fits"] else 100.0
        budget = 98.0
        print("%s: %d of %d fits within 1 %% of the best error (%.1f %%, budget %g %%); "
              "above scipy from the engine's start: %d; above the first engine's converged "
              "result: %d of %d (%d more converged outside the bounds)" % (
                  name, t["within"], t["fits"], share, budget, t["above_scipy"],
                  t["above_literal"], t["literal"], t["outside"]))
        if t["stale"]:
            print("  %d rows' spectra differ from the recorded first-engine results: "
                  "not compared" % t["stale"])
        failed = failed or share < budget or t["above_literal"] > 0
        if "converged_far" in t:
            print("  converged above 1.10 x the best: %d; non-physical: %d; reversed or "
                  "scaled fits off by more than 1 %%: %d" % (
                      t["converged_far"], t["unphysical"], t["variant_off"]))
            failed = failed or t["converged_far"] > 0 or t["unphysical"] > 0 or t["variant_off"] > 0
    # A fit at the best minimum that says it did not converge reads to a
    # chemist as a failed fit.
    at_best = sum(t["within"] for t in totals.values())
    flagged = sum(t["at_best_not_converged"] for t in totals.values())
    for name, t in totals.items():
        share = 100.0 * t["at_best_not_converged"] / t["within"] if t["within"] else 0.0
        print("%s: %d of %d fits at the best minimum (within 1 %%) report not converged "
              "(%.1f %%, budget 5 %%); %d converged with a parameter the data do not "
              "determine" % (name, t["at_best_not_converged"], t["within"], share,
                             t["undetermined"]))
    print("per model, all tables: at the best / of them not converged / converged, "
          "a parameter not determined")
    for name, _ in NAMES:
        if name in by_model:
            m = by_model[name]
            print("  %-26s %4d %4d %4d" % (name, m[0], m[1], m[2]))
    share = 100.0 * flagged / at_best if at_best else 0.0
    print("all tables: %d of %d fits at the best minimum report not converged (%.1f %%, "
          "budget 5 %%)" % (flagged, at_best, share))
    failed = failed or share > 5.0 or any(
        t["within"] and 100.0 * t["at_best_not_converged"] / t["within"] > 5.0
        for t in totals.values())
    print("\nmisses (reference: the best of scipy from the engine's start, the read-off start "
          "and %d random starts, and the engine):" % random_starts)
    for row_set, spectrum, label, ratio, why in misses:
        print("  %-10s %-24s %-26s %8.4g x  %s" % (row_set, spectrum, label, ratio, why))
    worst.sort(reverse=True)
    for ratio, row_set, spectrum, label in worst[:8]:
        print("  worst: %-10s %-22s %-26s %.4g x the best" % (row_set, spectrum, label, ratio))
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "--time":
        rounds = int(argv[3]) if len(argv) > 3 else 21
        time_models(argv[2], rounds)
        return 0
    args = [a for a in argv[1:] if not a.startswith("--starts=")]
    random_starts, jobs = 40, 2
    for a in argv[1:]:
        if a.startswith("--starts="):
            random_starts = int(a.split("=", 1)[1])
        if a.startswith("--jobs="):
            jobs = int(a.split("=", 1)[1])
    args = [a for a in args if not a.startswith("--jobs=")]
    bench = args[0] if args else "build/bench/bench_fit_engine"
    return check(bench, random_starts, jobs)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
