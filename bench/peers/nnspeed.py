#!/usr/bin/python3
"""The peers of bench/nearest_samples.cpp, on the same data: scipy's k-d tree
(cKDTree, built and queried for the nearest sample) against nearest-neighbour
interpolation, and scipy's RBFInterpolator with 16 neighbours and the linear
kernel against local kriging of the 16 nearest samples with the linear
variogram (Method 1). Each figure is the best of a few runs, in ms, on the
core the script runs on (run it under taskset -c N, as the benchmark).

    taskset -c 5 /usr/bin/python3 bench/peers/nnspeed.py [--quick]

The data: samples from the 64-bit linear congruential generator of the
benchmark (its top 53 bits as a double in [0, 1)), point after point; values
sin(6 x0) + sum over k >= 1 of cos(3 xk + k); 100,000 targets, the first of a
grid of m points per parameter (m^d >= 100,000) at (i + 0.5) / m.
"""
import sys

import numpy as np
from scipy.interpolate import RBFInterpolator
from scipy.spatial import cKDTree

from peer_data import best_of, uniform


NB_TARGETS = 100_000


def samples(nb_dim, nb_data):
    x = uniform(12345, nb_data * nb_dim).reshape(nb_data, nb_dim)
    f = np.sin(6 * x[:, 0])
    for k in range(1, nb_dim):
        f = f + np.cos(3 * x[:, k] + k)
    return x, f


def targets(nb_dim):
    m = 1
    while m**nb_dim < NB_TARGETS:
        m += 1
    t = np.arange(NB_TARGETS)
    columns = []
    for _ in range(nb_dim):
        columns.append((t % m + 0.5) / m)
        t = t // m
    return np.column_stack(columns)


def best_ms(run, repeats):
    return best_of(run, repeats)[0] * 1e3


def nearest_neighbour(x, f, star):
    return f[cKDTree(x).query(star, k=1)[1]]


def rbf16(x, f, star):
    return RBFInterpolator(x, f, neighbors=16, kernel="linear")(star)


def main():
    quick = "--quick" in sys.argv
    cases = [
        ("nearestNeighbour 2d_20k", nearest_neighbour, 2, 20_000, 5),
        ("nearestNeighbour 3d_20k", nearest_neighbour, 3, 20_000, 5),
        ("nearestNeighbour 5d_20k", nearest_neighbour, 5, 20_000, 5),
        ("nearestNeighbour growth_2d_2k", nearest_neighbour, 2, 2_000, 5),
        ("nearestNeighbour growth_2d_200k", nearest_neighbour, 2, 200_000, 3),
        ("rbf16 2d_20k", rbf16, 2, 20_000, 2),
        ("rbf16 3d_20k", rbf16, 3, 20_000, 2),
        ("rbf16 5d_20k", rbf16, 5, 20_000, 2),
        ("rbf16 growth_2d_2k", rbf16, 2, 2_000, 2),
        ("rbf16 growth_2d_200k", rbf16, 2, 200_000, 2),
    ]
    made = {}
    for name, run, nb_dim, nb_data, repeats in cases:
        if (nb_dim, nb_data) not in made:
            made[nb_dim, nb_data] = samples(nb_dim, nb_data)
        x, f = made[nb_dim, nb_data]
        star = targets(nb_dim)
        ms = best_ms(lambda: run(x, f, star), 1 if quick else repeats)
        print(f"{name:34s} {ms:10.1f} ms  {ms * 1e3 / NB_TARGETS:8.3f} us/target"
              f"  (sample sum {x.sum():.6f})")


if __name__ == "__main__":
    main()
