#!/usr/bin/env bash
# Installs what is missing, builds every test and runs it: once in an
# optimised build, once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then every test that starts threads under ThreadSanitizer; then the Windows
# add-ins, their test suites and the demo under Wine of both bitnesses.
# No ctest call passes by selecting nothing (--no-tests=error), and every
# selection by name is checked to select the tests it names.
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

# The tests of the build DIR that ctest selects with the regular expression
# REGEX, one name a line: tests_selected DIR REGEX.
tests_selected() {
  ctest --test-dir "$1" -N -R "$2" | sed -n 's/^ *Test *#[0-9]*: //p' | sort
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
# The group "threads" of tests/selections.txt, and the programs that hold it.
# Each pattern must select tests of this build, and the selection that runs
# must be just what the patterns select.
selections=(-D GROUP=threads -P tests/selections.cmake)
programs=$(cmake -D PRINT=programs "${selections[@]}")
regexes=$(cmake -D PRINT=regexes "${selections[@]}")
selection=$(cmake -D PRINT=selection "${selections[@]}")
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLERA_SANITIZE=thread \
  -DTAVLERA_BUILD_BENCHMARKS=OFF >/dev/null
# shellcheck disable=SC2086 # program names hold no space
cmake --build build/tsan -j "$jobs" --target $programs
expected=""
while IFS= read -r regex; do
  found=$(tests_selected build/tsan "$regex")
  if [[ -z $found ]]; then
    echo "ThreadSanitizer stage: $regex (tests/selections.txt) selects no test" >&2
    exit 1
  fi
  expected+=$found$'\n'
done <<<"$regexes"
if [[ $(sort -u <<<"$expected" | sed '/^$/d') != "$(tests_selected build/tsan "$selection")" ]]; then
  echo "ThreadSanitizer stage: the selection $selection is not that of its patterns" >&2
  exit 1
fi
# Code under ThreadSanitizer runs many times slower, the more so on few
# cores: the fuzz test's watchdog gives a call 180 s, not 15 s, before it
# takes it for a hang.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" TAVLERA_FUZZ_CALL_SECONDS=180 \
  ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" -R "$selection"

echo "== Windows add-ins under Wine"
build/release/demo/tavlera_demo >build/release/demo-output.txt
scripts/windows-builds.sh test build/release/demo-output.txt
