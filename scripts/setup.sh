#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the
# benchmarks and the demo need, and fetches the source of LAPACK and BLAS that
# the build compiles (build/deps/lapack). What is present already is skipped,
# so a second run returns at once.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ gfortran cmake make pkg-config dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcgal-dev libgmp-dev libmpfr-dev
)

source scripts/lib.sh

install_missing_packages "${packages[@]}"

scripts/setup-windows.sh  # mingw-w64 compilers, Wine of both bitnesses, QEMU

# LAPACK and BLAS: the reference implementation from Debian's source package,
# of which the build compiles only what the add-in calls (lapack/). Every
# build, Linux or Windows, compiles the same source with the same flags, and
# none of it keeps state between calls or starts a thread.
fetch_source lapack LAPACK build/deps/lapack SRC/dsysvx.f --add-source-lines

# exp, log, pow and hypot: the portable double-precision code of the GNU C
# Library, from Debian's source package, of which the build compiles eight
# files (libm/), so that every build computes the same bits.
fetch_source glibc "the GNU C Library" build/deps/glibc sysdeps/ieee754/dbl-64/e_pow.c --add-source-lines
