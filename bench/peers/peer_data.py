"""What the peer scripts share: the numbers of the benchmarks' generator
(bench/peer_data.h) and the best time of a few runs."""
import time

import numpy as np

MASK = (1 << 64) - 1


def uniform(seed, count):
    """The first count numbers of the generator peerdata::Generator(seed), in
    [0, 1): state = state * a + c (mod 2^64), the top 53 bits of the state."""
    state = seed
    out = np.empty(count)
    for i in range(count):
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        out[i] = (state >> 11) * 2.0**-53
    return out


def best_of(run, repeats):
    """The fewest seconds of repeats calls of run(), and the last call's result."""
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result
