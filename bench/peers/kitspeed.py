#!/usr/bin/python3
"""Peers of the million-cell benchmarks (bench/linear_akima.cpp and
bench/bilinear.cpp, their worksheetCall runs), on the same data:

- numpy.interp and scipy.interpolate.Akima1DInterpolator: 1,000,000 ascending
  samples, 1,000,000 targets;
- the same samples shuffled (ordered by a key drawn for each, as the benchmark
  orders them), which a peer must sort first: numpy.argsort + numpy.interp,
  scipy.interpolate.interp1d (which sorts them itself), and numpy.argsort +
  Akima1DInterpolator;
- scipy.interpolate.RegularGridInterpolator (linear): a 1000 x 1000 table at
  the 1000 x 1000 targets of a grid.

Each figure is the fastest of several runs, construction and evaluation
included. Run on one core beside the benchmarks, e.g.

    taskset -c 3 build/release/bench/bench_linear_akima --benchmark_filter=worksheet
    taskset -c 3 build/release/bench/bench_bilinear
    taskset -c 3 /usr/bin/python3 bench/peers/kitspeed.py

Debian's python3-numpy and python3-scipy; references only.
"""
import numpy as np
from scipy.interpolate import Akima1DInterpolator, RegularGridInterpolator, interp1d

from peer_data import best_of


def unit_draws(seed, n):
    """The first n draws of the benchmarks' splitmix64 generator, as doubles
    in [0, 1) (multiples of 2^-53)."""
    with np.errstate(over="ignore"):
        k = np.arange(1, n + 1, dtype=np.uint64)
        z = np.uint64(seed) + k * np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        z = z ^ (z >> np.uint64(31))
    return (z >> np.uint64(11)).astype(np.float64) * 2.0**-53


def stratified_axis(n, seed):
    """One draw in the first 0.8 of each of n equal cells of [0, 1)."""
    return (np.arange(n, dtype=np.float64) + 0.8 * unit_draws(seed, n)) / n


def grid_axis(n):
    return np.arange(n, dtype=np.float64) / (n - 1)


def fastest(run):
    return best_of(run, 7)[0]


def report(name, seconds):
    print(f"{name:<48} {seconds * 1e3:8.1f} ms")


def main():
    n = 1_000_000
    x = stratified_axis(n, 1)
    f = np.sin(6 * x) + x * x
    star = grid_axis(n)
    report("numpy.interp 1e6 x 1e6", fastest(lambda: np.interp(star, x, f)))
    report("scipy interp1d 1e6 x 1e6", fastest(lambda: interp1d(x, f, bounds_error=False)(star)))
    report("scipy Akima1DInterpolator 1e6 x 1e6", fastest(lambda: Akima1DInterpolator(x, f)(star)))

    mixed = np.argsort(unit_draws(4, n), kind="stable")
    xs, fs = x[mixed], f[mixed]

    def sorted_interp():
        order = np.argsort(xs)
        return np.interp(star, xs[order], fs[order])

    def sorted_akima():
        order = np.argsort(xs)
        return Akima1DInterpolator(xs[order], fs[order])(star)

    report("shuffled: numpy argsort + interp 1e6 x 1e6", fastest(sorted_interp))
    report("shuffled: scipy interp1d 1e6 x 1e6", fastest(lambda: interp1d(xs, fs, bounds_error=False)(star)))
    report("shuffled: numpy argsort + scipy Akima 1e6 x 1e6", fastest(sorted_akima))

    x0 = stratified_axis(1000, 2)
    x1 = stratified_axis(1000, 3)
    table = np.sin(6 * x0)[None, :] * np.cos(4 * x1)[:, None] + x1[:, None] * x0[None, :]
    s = grid_axis(1000)
    # Result row i, column j at (x0Star[j], x1Star[i]), as the add-in lays it out.
    points = np.empty((1000, 1000, 2))
    points[:, :, 0] = s[:, None]
    points[:, :, 1] = s[None, :]

    def bilinear():
        interpolator = RegularGridInterpolator((x1, x0), table, bounds_error=False, fill_value=None)
        return interpolator(points)

    report("scipy RegularGridInterpolator 1000^2 x 1000^2", fastest(bilinear))


if __name__ == "__main__":
    main()
