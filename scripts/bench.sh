#!/usr/bin/env bash
# Runs the benchmark of every speed goal beside its peer, on one core, and
# prints a table per goal (the add-in, the peer, their ratio, the goal), then
# a table of the calls whose values pass through exp, log, pow and hypot
# (bench/math_paths.cpp, no peer), to be set beside the other platform's:
#     scripts/bench.sh [linux|wine64]        # default: linux
# linux: the Linux build (build/release). wine64: the 64-bit Windows build
# (build/win64), its benchmarks run under wine64 (cmake/wine.sh), with
# Tavlera-w64.xll loaded into the stand-in Excel; Google Benchmark for it is
# built from Debian's source package, fetched here into build/deps/benchmark.
# The peers (bench/peers/*.py: Debian's numpy, scipy and scikit-learn) run on
# Linux either way, on the same core, right after their benchmark.
#
# Settings: TAVLERA_BENCH_CORE, the core (default: the last one);
# TAVLERA_BENCH_OUT, the folder of the outputs (default: build/bench-PLATFORM),
# which keeps each benchmark's JSON, each peer's text and summary.md.
# A run takes three to four minutes once built. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

platform=${1:-linux}
core=${TAVLERA_BENCH_CORE:-$(($(nproc) - 1))}
out=${TAVLERA_BENCH_OUT:-build/bench-$platform}
python=/usr/bin/python3 # Debian's, with numpy, scipy and scikit-learn
jobs=4
targets=(bench_gp_regress bench_kriging bench_nearest_samples bench_linear_akima bench_bilinear bench_gp_statistics
  bench_math_paths)

source scripts/lib.sh

# The peers' libraries, from Debian's packages: references, never used by the add-in.
install_missing_packages python3-numpy python3-scipy python3-sklearn

case $platform in
linux)
  dir=build/release
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLERA_BUILD_BENCHMARKS=ON >/dev/null
  run_benchmark() { taskset -c "$core" "$dir/bench/$1" "${@:2}"; }
  ;;
wine64)
  [[ -x /usr/lib/wine/wine64 ]] || fail "wine64 is missing: run scripts/setup.sh first"
  # Debian's source of Google Benchmark, for the Windows build.
  fetch_source benchmark "Google Benchmark" build/deps/benchmark include/benchmark/benchmark.h
  dir=build/win64
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLERA_WINDOWS_BENCHMARKS=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake >/dev/null
  run_benchmark() { taskset -c "$core" cmake/wine.sh 64 "$dir/bin/$1.exe" "${@:2}"; }
  ;;
*)
  fail "usage: scripts/bench.sh [linux|wine64]"
  ;;
esac

echo "bench: building ${targets[*]} in $dir"
cmake --build "$dir" -j "$jobs" --target "${targets[@]}" >/dev/null
mkdir -p "$out"
rm -f "$out"/*.json "$out"/*.txt "$out"/summary.md

# A benchmark: its console output shown, its JSON kept for the tables.
benchmark() {
  local name=$1
  shift
  echo "== $name $* ($platform, core $core)"
  run_benchmark "$name" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@"
}

# A peer script: its output shown and kept. A peer that cannot run (numpy,
# scipy or scikit-learn missing) is reported; the benchmarks go on, its figures
# stay out of the tables and the run ends with a failure.
failed_peers=()
peer() {
  local name=$1
  shift
  echo "== peer $name $* (Linux, core $core)"
  if ! OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 taskset -c "$core" "$python" "bench/peers/$name.py" "$@" |
    tee "$out/$name.txt"; then
    echo "bench: the peer $name failed"
    failed_peers+=("$name")
  fi
}

echo "bench: started $(date -u '+%Y-%m-%d %H:%M') UTC"
# Goals 1 and 3: standard errors; global kriging and the variogram power.
benchmark bench_gp_regress --benchmark_filter='^BM_GpRegressNdWithStandardErrors'
benchmark bench_kriging --benchmark_filter='^globalKrigingInterpNd'
peer gpspeed
# Goal 2: nearest samples (nearest neighbour, both local kriging selections).
benchmark bench_nearest_samples
peer nnspeed
# Goal 4: a million cells through the kit.
benchmark bench_linear_akima --benchmark_filter='^worksheet'
benchmark bench_bilinear
peer kitspeed
# Goal 5: variogram statistics.
benchmark bench_gp_statistics --benchmark_filter='classes:20/'
peer stats
# The calls whose values pass through exp, log, pow and hypot: no peer, the
# Linux and wine64 summaries side by side.
benchmark bench_math_paths --benchmark_repetitions=5 --benchmark_display_aggregates_only=true
echo "bench: ended $(date -u '+%Y-%m-%d %H:%M') UTC"

echo
"$python" bench/summary.py "$out" "$platform" | tee "$out/summary.md"
if ((${#failed_peers[@]})); then
  fail "peers that failed: ${failed_peers[*]}"
fi
