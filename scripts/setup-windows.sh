#!/usr/bin/env bash
# Installs what the Windows builds and their tests need: the mingw-w64 cross
# compilers (the -posix thread model), Wine of both bitnesses (the 32-bit one
# from Debian's i386 architecture) and QEMU's user-mode emulation, which runs
# 32-bit Wine on kernels that cannot execute 32-bit code. Packages already
# present are skipped, so a second run returns at once.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  gfortran-mingw-w64-x86-64-posix gfortran-mingw-w64-i686-posix
  wine wine64 wine32:i386 qemu-user
)

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  if ! $sudo "${apt[@]}" update -qq ||
     ! DEBIAN_FRONTEND=noninteractive $sudo "${apt[@]}" install -y -qq --no-install-recommends \
       "${missing[@]}" >/dev/null; then
    echo "setup: could not install ${missing[*]} from Debian's packages" >&2
    exit 1
  fi
fi
