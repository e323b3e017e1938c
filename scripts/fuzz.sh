#!/usr/bin/env bash
# Runs the add-in's fuzz test (tests/host/test_fuzz.cpp) for MINUTES minutes
# (default 30) under AddressSanitizer, leaks included, and
# UndefinedBehaviorSanitizer: in runs of up to five minutes, each from a new
# random seed, half of each run in either generation of Excel's values.
#
#   scripts/fuzz.sh [MINUTES]
#   TAVLERA_FUZZ_SEED=S scripts/fuzz.sh 5     replays the run of seed S
#
# Every seed is printed before its run. Each fault found is appended, with the
# call as a script line, to build/fuzz/faults.txt; a crash or a hang ends its
# run with the sanitizer's or the watchdog's report in build/fuzz/seed-S.txt.
# The replay line of a fault can go into tests/host/reproducers/ as a script.
# The exit status is nonzero when any run found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
scripts/setup.sh

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLERA_SANITIZE=address,undefined \
  -DTAVLERA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/asan -j "$(nproc)" --target host_tests
mkdir -p build/fuzz

# A refused allocation must reach the add-in as a refusal (it answers "#ERROR:
# out of memory"), as it does outside the sanitizer.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS=use_tls=0  # see scripts/test.sh
export UBSAN_OPTIONS=print_stacktrace=1
export TAVLERA_FUZZ_LOG=$PWD/build/fuzz/faults.txt

# The fuzz test, by name: a name that selects no test stops the script,
# rather than letting every run pass by running nothing.
fuzz_filter='Generations/Fuzz.*'
nb_fuzz_tests=$(build/asan/tests/host/host_tests --gtest_list_tests --gtest_filter="$fuzz_filter" | grep -c '^  ' || true)
if ((nb_fuzz_tests == 0)); then
  echo "fuzz: $fuzz_filter selects no test of host_tests" >&2
  exit 1
fi

end=$((SECONDS + minutes * 60))
status=0
while ((SECONDS < end)); do
  left=$(((end - SECONDS) / 60))
  chunk=$((left < 5 ? (left < 1 ? 1 : left) : 5))
  seed=${TAVLERA_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  echo "fuzz: seed $seed for $chunk minutes"
  if ! TAVLERA_FUZZ_SEED=$seed TAVLERA_FUZZ_SECONDS=$((chunk * 30)) \
    build/asan/tests/host/host_tests --gtest_filter="$fuzz_filter" >"build/fuzz/seed-$seed.txt" 2>&1; then
    echo "fuzz: seed $seed FAILED, see build/fuzz/seed-$seed.txt"
    status=1
  fi
  grep '^fuzz ' "build/fuzz/seed-$seed.txt" || true
  if [[ -n ${TAVLERA_FUZZ_SEED:-} ]]; then
    break
  fi
done
exit $status
