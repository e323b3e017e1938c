#!/usr/bin/env bash
# Installs what is missing, builds every test and runs it: once in an
# optimised build, once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the concurrency test of the add-in under ThreadSanitizer; then the
# Windows add-ins, their test suites and the demo under Wine of both bitnesses.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== tests (optimised build)"
run_suite build/release -DTAVLERA_BUILD_BENCHMARKS=ON

echo "== tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
# LeakSanitizer takes every module's thread-local storage as roots, that of an
# add-in the host has unloaded too, whose stale entry can crash its tracer at
# exit. Without TLS roots a block kept only there would count as leaked: the
# check is stricter, never looser.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 LSAN_OPTIONS=use_tls=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/asan -DTAVLERA_SANITIZE=address,undefined -DTAVLERA_BUILD_BENCHMARKS=OFF

echo "== concurrency test (ThreadSanitizer)"
# Only what the test needs: the host tests with the add-in they load.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLERA_SANITIZE=thread \
  -DTAVLERA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target host_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -R '^Generations/Concurrency\.'

echo "== Windows add-ins under Wine"
build/release/demo/tavlera_demo >build/release/demo-output.txt
scripts/windows-builds.sh test build/release/demo-output.txt
