#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the
# benchmarks and the demo need, and fetches the sources that the build
# compiles: LAPACK and BLAS (build/deps/lapack) and the pinned version of the
# GNU C Library (build/deps/glibc). What is present already is skipped, so a
# second run returns at once.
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
# files (libm/), so that every build computes the same bits. It asks for the
# version that libm/glibc-sources.sha256 pins with the digests of those files,
# and, should Debian no longer serve it, takes the one Debian serves: the
# configure step checks every file the build reads against its digest, and
# stops, naming the file and the version it expects, if one differs.
glibc_version=$(awk '$1 == "version" { print $2 }' libm/glibc-sources.sha256)
[[ -n $glibc_version ]] || fail "libm/glibc-sources.sha256 names no version of glibc"
fetch_source "glibc=$glibc_version" "the GNU C Library" build/deps/glibc sysdeps/ieee754/dbl-64/e_pow.c \
  --add-source-lines
