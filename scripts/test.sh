#!/usr/bin/env bash
# Installs what is missing, builds every test and runs it: once in an
# optimised build, once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then every test that starts threads under ThreadSanitizer; then the Windows
# add-ins, their test suites and the demo under Wine of both bitnesses.
# No ctest call passes by selecting nothing (--no-tests=error), and every
# pattern of the selections by name (tests/selections.txt) names at least one
# test of its program: the test TestSelections (tests/selections.cmake) of
# every build checks it, so the optimised and the sanitizer builds have
# checked it before the ThreadSanitizer stage selects by these patterns.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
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

echo "== tests that start threads (ThreadSanitizer)"
# The group "threads" of tests/selections.txt: the programs that hold it, the
# only test programs this build compiles, and one ctest regular expression of
# all its patterns. These programs hold the same tests as in the two builds
# above, whose test TestSelections has found a test for every pattern.
selections=(-D GROUP=threads -P tests/selections.cmake)
programs=$(cmake -D PRINT=programs "${selections[@]}")
selection=$(cmake -D PRINT=selection "${selections[@]}")
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLERA_SANITIZE=thread \
  -DTAVLERA_BUILD_BENCHMARKS=OFF >/dev/null
# shellcheck disable=SC2086 # program names hold no space
cmake --build build/tsan -j "$jobs" --target $programs
# Code under ThreadSanitizer runs many times slower, the more so on few
# cores: the fuzz test's watchdog gives a call 180 s, not 15 s, before it
# takes it for a hang.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" TAVLERA_FUZZ_CALL_SECONDS=180 \
  ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" -R "$selection"

echo "== Windows add-ins under Wine"
build/release/demo/tavlera_demo >build/release/demo-output.txt
scripts/windows-builds.sh test build/release/demo-output.txt
