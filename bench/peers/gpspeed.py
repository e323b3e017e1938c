#!/usr/bin/python3
"""Peers of bench_gp_regress and bench_kriging on the same data (bench/peer_data.h).

Standard errors, 1024 samples x 10,000 targets (100 x 100 grid), exponential
variogram range 0.5, sill 1.5, no nugget, sample error 0.05:
  - scikit-learn GaussianProcessRegressor.predict(return_std=True), fixed kernel
    1.5 * Matern(nu=0.5, length 0.5/3) (the same model as a covariance), alpha = 0.05^2;
  - an exact scipy solve: the bordered system of the add-in, LU-factorised once,
    all 10,000 right-hand sides solved by lu_solve, variance = sum g * y.
Global kriging, 1024 samples x 100,000 targets (400 x 250 grid):
  - scipy RBFInterpolator, kernel 'linear' with a constant (kriging with Beta 1).
Run on one core, e.g.:
  OPENBLAS_NUM_THREADS=1 taskset -c 3 bench/peers/gpspeed.py
"""
import numpy as np
import scipy.linalg
import scipy.spatial
from scipy.interpolate import RBFInterpolator
from sklearn.gaussian_process import GaussianProcessRegressor
from sklearn.gaussian_process.kernels import ConstantKernel, Matern

from peer_data import best_of, uniform


def samples(n, seed):
    pts = uniform(seed, 2 * n).reshape(n, 2)
    return pts, np.sin(3 * pts[:, 0]) + np.cos(2 * pts[:, 1])


def grid(nx, ny):
    xs = (np.arange(nx) + 0.5) / nx
    ys = (np.arange(ny) + 0.5) / ny
    gx, gy = np.meshgrid(xs, ys)  # x varies fastest
    return np.column_stack([gx.ravel(), gy.ravel()])


def main():
    x, f = samples(1024, 2024)
    rng, sill, err = 0.5, 1.5, 0.05

    targets = grid(100, 100)

    def sklearn_gp():
        kernel = ConstantKernel(sill, "fixed") * Matern(length_scale=rng / 3, length_scale_bounds="fixed", nu=0.5)
        gp = GaussianProcessRegressor(kernel=kernel, alpha=err * err, optimizer=None, normalize_y=False)
        gp.fit(x, f)
        return gp.predict(targets, return_std=True)

    def exact_scipy():
        n = len(x)
        gamma = lambda h: sill * (1 - np.exp(-3 * h / rng))
        a = np.ones((n + 1, n + 1))
        a[:n, :n] = gamma(scipy.spatial.distance.cdist(x, x))
        a[np.arange(n), np.arange(n)] = -err * err
        a[n, n] = 0
        lu = scipy.linalg.lu_factor(a)
        w = scipy.linalg.lu_solve(lu, np.append(f, 0))
        g = np.ones((n + 1, len(targets)))
        g[:n] = gamma(scipy.spatial.distance.cdist(x, targets))
        y = scipy.linalg.lu_solve(lu, g)
        return g.T @ w, np.sqrt(np.maximum((g * y).sum(axis=0), 0))

    t, (mean, std) = best_of(sklearn_gp, 3)
    print(f"GpRegressNd peer: scikit-learn predict(return_std=True), 1024 x 10,000: {t * 1e3:.1f} ms"
          f" (mean std {std.mean():.6f})")
    t, (est, std) = best_of(exact_scipy, 3)
    print(f"GpRegressNd peer: exact scipy LU solve of 10,000 rhs, 1024 x 10,000: {t * 1e3:.1f} ms"
          f" (mean estimate {est.mean():.9f}, mean std {std.mean():.9f})")

    targets = grid(400, 250)
    t, values = best_of(lambda: RBFInterpolator(x, f, kernel="linear", degree=0)(targets), 3)
    print(f"global kriging peer: scipy RBFInterpolator linear + constant, 1024 x 100,000: {t * 1e3:.1f} ms"
          f" (mean {values.mean():.12f})")


if __name__ == "__main__":
    main()
