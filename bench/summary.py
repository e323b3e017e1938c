#!/usr/bin/python3
"""Tables of the speed goals from one run of scripts/bench.sh: the add-in's
figure of each case (the benchmarks' JSON output), its peer's (the peer
scripts' text output), their ratio and the goal, as Markdown.

    bench/summary.py OUTPUT_FOLDER PLATFORM

OUTPUT_FOLDER holds <benchmark>.json and <peer>.txt as scripts/bench.sh
writes them. Every figure is in milliseconds; the add-in's is the whole call
from the worksheet cells to the result cells, the best of the benchmark's runs.
"""
import json
import math
import os
import re
import sys


def load_benchmarks(folder, name):
    path = os.path.join(folder, name + ".json")
    if not os.path.exists(path):
        return []
    with open(path) as file:
        return json.load(file)["benchmarks"]


def load_text(folder, name):
    path = os.path.join(folder, name + ".txt")
    if not os.path.exists(path):
        return ""
    with open(path) as file:
        return file.read()


def in_ms(entry, field):
    value = entry[field]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
    return value * scale


def find(entries, prefix, field="real_time", aggregate=None):
    """The figure of the first entry whose name starts with prefix (of the
    given aggregate, if any); a time field is converted to ms, a counter kept."""
    for entry in entries:
        if not entry["name"].startswith(prefix) or entry.get("error_occurred"):
            continue
        if aggregate is not None and entry.get("aggregate_name") != aggregate:
            continue
        if field in ("real_time", "cpu_time"):
            return in_ms(entry, field)
        return entry.get(field, math.nan)
    return math.nan


def peer(text, pattern):
    found = re.search(pattern, text, re.MULTILINE)
    return float(found.group(1)) if found else math.nan


def ms(value):
    if math.isnan(value):
        return "—"
    return f"{value:,.0f}" if value >= 100 else f"{value:.1f}"


def row(case, addin, peer_name, peer_ms, goal_text, limit):
    """limit: the largest ratio the goal allows (None: no ratio goal)."""
    ratio = addin / peer_ms if peer_ms and not math.isnan(peer_ms) else math.nan
    if limit is None or math.isnan(ratio):
        met = ""
    else:
        met = "yes" if ratio <= limit else "**no**"
    ratio_text = "—" if math.isnan(ratio) else f"{ratio:.2f}"
    return f"| {case} | {ms(addin)} | {peer_name} | {ms(peer_ms)} | {ratio_text} | {goal_text} | {met} |"


HEADER = "| case | add-in ms | peer | peer ms | ratio | goal | met |\n|---|---|---|---|---|---|---|"


def math_paths(entries):
    """The table of bench_math_paths: each case's fastest repetition, in the
    order of the program, with the mean of its results as a check that both
    builds computed the same."""
    out = ["", "The calls whose values pass through exp, log, pow and hypot (whole worksheet calls, no peer; "
           "the fastest of the repetitions):", "", "| case | ms | CPU ms | mean of the results |", "|---|---|---|---|"]
    names = []
    for entry in entries:
        if entry["run_name"] not in names:
            names.append(entry["run_name"])
    for name in names:
        case = name.split("/min_warmup_time:")[0]
        failed = [e for e in entries if e["run_name"] == name and e.get("error_occurred")]
        if failed:
            out.append(f"| {case} | **failed: {failed[0].get('error_message', '')}** | | |")
            continue
        real = find(entries, name, aggregate="min")
        cpu = find(entries, name, "cpu_time", aggregate="min")
        label = next((e.get("label", "") for e in entries if e["run_name"] == name), "")
        out.append(f"| {case} | {ms(real)} | {ms(cpu)} | {label.removeprefix('mean of the results ')} |")
    return out


def main():
    folder, platform = sys.argv[1], sys.argv[2]
    out = [f"Platform: {platform}; one core; the add-in's whole call against the peer, same run.", ""]

    gp = load_benchmarks(folder, "bench_gp_regress")
    kriging = load_benchmarks(folder, "bench_kriging")
    gpspeed = load_text(folder, "gpspeed")
    standard_errors = find(gp, "BM_GpRegressNdWithStandardErrors", aggregate="min")
    out += ["Goal 1, standard errors (GpRegressNd, CalcError, 1024 samples × 10,000 targets):", "", HEADER]
    out.append(row("GpRegressNd with standard errors", standard_errors, "scikit-learn predict(return_std)",
                   peer(gpspeed, r"scikit-learn.*?: ([\d.]+) ms"), "near", None))
    out.append(row("GpRegressNd with standard errors", standard_errors, "exact: scipy LU, 10,000 rhs",
                   peer(gpspeed, r"exact scipy.*?: ([\d.]+) ms"), "ahead (< 1)", 1.0))
    met = "yes" if standard_errors <= 1000 else "**no**"
    out.append(f"| GpRegressNd with standard errors | {ms(standard_errors)} | the goal | 1,000 | "
               f"{standard_errors / 1000:.2f} | ≤ 1 s | {met} |")

    nearest = load_benchmarks(folder, "bench_nearest_samples")
    nnspeed = load_text(folder, "nnspeed")
    out += ["", "Goal 2, nearest samples (InterpNd, 20,000 samples × 100,000 targets):", "", HEADER]
    for case in ("2d_20k", "3d_20k", "5d_20k"):
        out.append(row(f"nearest neighbour {case[:2]}", find(nearest, f"nearestNeighbour/{case}", "worker_ms"),
                       "scipy cKDTree", peer(nnspeed, rf"^nearestNeighbour {case}\s+([\d.]+) ms"), "≤ 2", 2.0))
    for case in ("2d_20k", "3d_20k", "5d_20k"):
        out.append(row(f"local kriging, 16 nearest, {case[:2]}",
                       find(nearest, f"localKriging/nearest16_{case}", "worker_ms"),
                       "scipy RBFInterpolator, 16 neighbours", peer(nnspeed, rf"^rbf16 {case}\s+([\d.]+) ms"),
                       "≤ 1.5", 1.5))
    out.append(row("local kriging, within a distance (~16), 2d", find(nearest, "localKriging/within_2d_20k", "worker_ms"),
                   "scipy RBFInterpolator, 16 neighbours", peer(nnspeed, r"^rbf16 2d_20k\s+([\d.]+) ms"),
                   "≤ 1.5", 1.5))
    growth = []
    for kind, prefix in (("nearest neighbour", "nearestNeighbour/"), ("16 nearest", "localKriging/"),
                         ("within a distance", "localKriging/within_")):
        figures = []
        for size in ("2k", "20k", "200k"):
            name = {"nearestNeighbour/": f"nearestNeighbour/{'' if size == '20k' else 'growth_'}2d_{size}",
                    "localKriging/": f"localKriging/{'nearest16' if size == '20k' else 'growth_nearest16'}_2d_{size}",
                    "localKriging/within_": f"localKriging/within_2d_{size}"}[prefix]
            figures.append(find(nearest, name + "/", "us_per_target"))
        growth.append(f"{kind}: " + " → ".join("—" if math.isnan(v) else f"{v:.2f}" for v in figures))
    out += ["", "Cost per target, µs, 2-D, at 2,000 → 20,000 → 200,000 samples: " + "; ".join(growth) + "."]

    kitspeed = load_text(folder, "kitspeed")
    out += ["", "Goal 3, the variogram power (InterpNd, global kriging, 1024 samples × 100,000 targets):", "", HEADER]
    rbf = peer(gpspeed, r"global kriging peer.*?: ([\d.]+) ms")
    for method, text in (("100", "linear (Method 1)"), ("150", "power 1.5 (Method 1.5)")):
        out.append(row(f"global kriging, {text}", find(kriging, f"globalKrigingInterpNd/{method}/", "best_ms"),
                       "scipy RBFInterpolator linear", rbf, "≤ 1.5", 1.5))

    linear = load_benchmarks(folder, "bench_linear_akima")
    bilinear = load_benchmarks(folder, "bench_bilinear")
    shuffled_linear = min(peer(kitspeed, r"^shuffled: numpy argsort \+ interp.*?([\d.]+) ms$"),
                          peer(kitspeed, r"^shuffled: scipy interp1d.*?([\d.]+) ms$"))
    out += ["", "Goal 4, a million cells (Interp1d 10⁶ samples × 10⁶ targets; Interp2dTab 1000 × 1000 table × 10⁶):",
            "", HEADER]
    # The goal names scipy; numpy's own interp, faster still, is shown beside it.
    out.append(row("linear, samples ascending", find(linear, "worksheetCall/-1/0/"), "scipy interp1d",
                   peer(kitspeed, r"^scipy interp1d.*?([\d.]+) ms$"), "≤ 1.5", 1.5))
    out.append(row("linear, samples ascending", find(linear, "worksheetCall/-1/0/"), "numpy.interp (not scipy)",
                   peer(kitspeed, r"^numpy.interp.*?([\d.]+) ms$"), "", None))
    out.append(row("linear, samples shuffled", find(linear, "worksheetCall/-1/1/"),
                   "numpy argsort + interp, scipy interp1d (faster)", shuffled_linear, "≤ 1.5", 1.5))
    out.append(row("Akima, samples ascending", find(linear, "worksheetCall/-2/0/"), "scipy Akima1DInterpolator",
                   peer(kitspeed, r"^scipy Akima1DInterpolator.*?([\d.]+) ms$"), "≤ 1.5", 1.5))
    out.append(row("Akima, samples shuffled", find(linear, "worksheetCall/-2/1/"), "numpy argsort + scipy Akima",
                   peer(kitspeed, r"^shuffled: numpy argsort \+ scipy Akima.*?([\d.]+) ms$"), "≤ 1.5", 1.5))
    out.append(row("bilinear", find(bilinear, "worksheetCall"), "scipy RegularGridInterpolator",
                   peer(kitspeed, r"^scipy RegularGridInterpolator.*?([\d.]+) ms$"), "≤ 3", 3.0))

    floors = [f"{text} {ms(find(entries, name))}" for text, entries, name in (
        ("linear ascending", linear, "worksheetFloor/-1/0/"), ("linear shuffled", linear, "worksheetFloor/-1/1/"),
        ("Akima ascending", linear, "worksheetFloor/-2/0/"), ("Akima shuffled", linear, "worksheetFloor/-2/1/"),
        ("bilinear", bilinear, "worksheetFloor"))]
    out += ["", "Floors of these calls, ms (every argument cell read once, the engine's method, every result cell "
            "written once): " + "; ".join(floors) + "."]

    statistics = load_benchmarks(folder, "bench_gp_statistics")
    stats = load_text(folder, "stats")
    out += ["", "Goal 5, variogram statistics (GpStatsNd, 20 classes):", "", HEADER]
    for n in (1024, 10000, 30000):
        addin = find(statistics, f"gpStatsNd/n:{n}/classes:20/", "worker_ms")
        if n <= 10000:
            out.append(row(f"{n:,} samples", addin, "numpy/scipy pdist",
                           peer(stats, rf"^peer pdist\s+n=\s*{n} .*? ([\d.]+) ms"), "ahead (< 1)", 1.0))
        out.append(row(f"{n:,} samples", addin, "numpy/scipy cdist in blocks",
                       peer(stats, rf"^peer chunked n=\s*{n} .*? ([\d.]+) ms"),
                       "a few seconds" if n == 30000 else "", None))
    out += math_paths(load_benchmarks(folder, "bench_math_paths"))
    out.append("")
    print("\n".join(out))


if __name__ == "__main__":
    main()
