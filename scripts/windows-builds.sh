#!/usr/bin/env bash
# Cross-builds the Windows add-ins and runs them under Wine:
#     scripts/windows-builds.sh demo LINUX_DEMO_OUTPUT   # XLLs into dist/, the demo under Wine
#     scripts/windows-builds.sh test LINUX_DEMO_OUTPUT   # also the test suites under Wine
# Tavlera-w64.xll (64-bit Excel) runs on wine64; Tavlera.xll (32-bit Excel)
# on 32-bit Wine, through QEMU's user-mode emulation where the kernel cannot
# run 32-bit programs itself (cmake/wine.sh says in one line how they run, or
# that they cannot). The demo must
# print what the Linux build prints; the tests compare the builds' bits (the
# digests of tests/host/test_cross_build.cpp and tests/libm/). The XLLs in dist/ are
# release files: no debug information, no path of this machine's folders (their
# debug information stays in the build: build/win64/bin/Tavlera-w64.xll.debug,
# build/win32/bin/Tavlera.xll.debug).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=$1
linux_demo=$2
jobs=$(nproc)

cmake/wine.sh --prepare
trap 'cmake/wine.sh --stop' EXIT

targets=(Tavlera-w64 tavlera_demo)
if [[ $mode == test ]]; then
  targets+=(host_tests engine_tests worksheet_tests xlkit_tests csa_tests libm_tests mingw_tests)
fi

# Names what makes FILE no release file (debug sections, this machine's
# folders), if anything: release_file_faults FILE TRIPLET.
release_file_faults() {
  local file=$1 triplet=$2 folder folders=("$PWD")
  [[ $(pwd -P) == "$PWD" ]] || folders+=("$(pwd -P)")
  "$triplet-objdump" -h "$file" | awk '$2 ~ /^\.debug/ { print "    section " $2 }'
  for folder in "${folders[@]}"; do
    if grep -qaF "$folder" "$file"; then
      echo "    the path $folder"
    fi
  done
}

mkdir -p dist
status=0
for bits in 64 32; do
  if [[ $bits == 32 ]]; then
    triplet=i686-w64-mingw32 xll=Tavlera.xll
  else
    triplet=x86_64-w64-mingw32 xll=Tavlera-w64.xll
  fi
  dir=build/win$bits
  echo "== Windows $bits-bit: $xll"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$triplet.cmake" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}" >/dev/null
  cp "$dir/bin/$xll" dist/
  faults=$(release_file_faults "dist/$xll" "$triplet")
  if [[ -n $faults ]]; then
    echo "dist/$xll is NO release file; it holds:" >&2
    echo "$faults" >&2
    status=1
  else
    echo "dist/$xll: a release file of $(($(stat -c %s "dist/$xll") / 1024)) KiB, its debug information in $dir/bin/$xll.debug"
  fi
  if [[ $bits == 32 ]] && ! cmake/wine.sh --can-run-32; then
    echo "Windows 32-bit: built dist/$xll but NOT run: 32-bit Wine cannot start on this machine (see above)"
    continue
  fi
  if [[ $bits == 32 ]]; then
    echo "(32-bit Wine: the tests that start threads, and those that write to the debugger output, are left out, as tests/selections.txt says; the 64-bit run keeps them)"
  fi
  if cmake/wine.sh "$bits" "$dir/bin/tavlera_demo.exe" | tail -n +2 | diff - <(tail -n +2 "$linux_demo") >/dev/null; then
    echo "demo under Wine with dist/$xll: every value as the Linux build prints it"
  else
    echo "demo under Wine with dist/$xll: values DIFFER from the Linux build:" >&2
    cmake/wine.sh "$bits" "$dir/bin/tavlera_demo.exe" | tail -n +2 | diff - <(tail -n +2 "$linux_demo") >&2 || true
    status=1
  fi
  if [[ $mode == test ]]; then
    # Every test of the build: each test program as one test, and
    # TestSelections. ctest stops a program that runs past 15 minutes: a hang
    # fails, it never holds up the run.
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 900 || status=1
  fi
done
exit $status
