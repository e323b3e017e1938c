#!/usr/bin/env bash
# Installs what the Windows builds and their tests need: the mingw-w64 cross
# compilers (the -posix thread model), Wine of both bitnesses (the 32-bit one
# from Debian's i386 architecture) and QEMU's user-mode emulation, which runs
# 32-bit Wine on kernels that cannot execute 32-bit code. Packages already
# present are skipped, so a second run returns at once.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  gfortran-mingw-w64-x86-64-posix gfortran-mingw-w64-i686-posix
  wine wine64 wine32:i386 qemu-user
)

script_name=setup
source scripts/lib.sh

install_missing_packages "${packages[@]}"
