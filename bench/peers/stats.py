#!/usr/bin/python3
"""The peer of bench/gp_statistics.cpp: the same distance-class statistics
(GpStatsNd's table) computed with numpy and scipy, on the same samples.

Samples: n points uniform in the unit square from the 64-bit linear
congruential generator of the benchmark, values sin(6 x) + y. Two ways a
numpy user would write it:
- "pdist": every pair at once (scipy.spatial.distance.pdist), classes by
  numpy.searchsorted, sums by numpy.bincount; memory grows with the pairs
  (24 bytes each and more), so it runs up to 10,000 samples only;
- "chunked": the same, a block of rows at a time (scipy's cdist against the
  later samples), in two passes like the add-in: the largest distance, then
  the sums per class.
Prints the best of three runs, one core: run under taskset -c N.

Usage: bench/peers/stats.py [n ...] (default 1024 10000 30000), NbClass 20.
"""
import sys

import numpy as np
from scipy.spatial.distance import cdist, pdist

from peer_data import best_of, uniform


def samples(n):
    x = uniform(20240601, 2 * n).reshape(n, 2)
    f = np.sin(6 * x[:, 0]) + x[:, 1]
    return x, f


def table(dmax, nb_class, distances, squared_diffs):
    bounds = dmax * np.arange(1, nb_class + 1) / nb_class
    bounds[-1] = dmax
    counts = np.zeros(nb_class)
    sum_d = np.zeros(nb_class)
    sum_s = np.zeros(nb_class)
    for d, s in zip(distances(), squared_diffs()):
        c = np.searchsorted(bounds[:-1], d, side="right")
        counts += np.bincount(c, minlength=nb_class)
        sum_d += np.bincount(c, weights=d, minlength=nb_class)
        sum_s += np.bincount(c, weights=s, minlength=nb_class)
    return bounds, counts, sum_d, sum_s / 2


def with_pdist(x, f, nb_class):
    d = pdist(x)
    s = pdist(f[:, None], "sqeuclidean")
    return table(d.max(), nb_class, lambda: [d], lambda: [s])


def with_chunks(x, f, nb_class, rows=256):
    n = len(f)

    def blocks(fn):
        for a in range(0, n - 1, rows):
            b = min(a + rows, n - 1)
            upper = np.triu(np.ones((b - a, n - a - 1), dtype=bool), 0)
            yield fn(a, b)[upper]

    def distances():
        return blocks(lambda a, b: cdist(x[a:b], x[a + 1:]))

    def squared_diffs():
        return blocks(lambda a, b: (f[a:b, None] - f[None, a + 1:]) ** 2)

    dmax = max(d.max() for d in distances())
    return table(dmax, nb_class, distances, squared_diffs)


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [1024, 10000, 30000]
    nb_class = 20
    for n in sizes:
        x, f = samples(n)
        pairs = n * (n - 1) // 2
        if n <= 10000:
            t, (_, counts, sum_d, _) = best_of(lambda: with_pdist(x, f, nb_class), 3)
            print(f"peer pdist   n={n:6d} classes={nb_class} {t * 1e3:10.1f} ms {t * 1e9 / pairs:6.2f} ns/pair"
                  f" (pairs {int(counts.sum())}, mean distance of class 1 {sum_d[0] / counts[0]:.15g})")
        t, (_, counts, sum_d, _) = best_of(lambda: with_chunks(x, f, nb_class), 3 if n <= 10000 else 1)
        print(f"peer chunked n={n:6d} classes={nb_class} {t * 1e3:10.1f} ms {t * 1e9 / pairs:6.2f} ns/pair"
              f" (pairs {int(counts.sum())}, mean distance of class 1 {sum_d[0] / counts[0]:.15g})")


if __name__ == "__main__":
    main()
