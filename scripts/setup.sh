#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the
# benchmarks and the demo need. Packages already present are skipped, so a
# second run returns at once.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  liblapacke-dev libopenblas0-serial libopenblas-serial-dev
  libcgal-dev libgmp-dev libmpfr-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
  fi
  if ! $sudo apt-get update -qq ||
     ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    echo "setup: could not install ${missing[*]} from Debian's packages" >&2
    exit 1
  fi
fi

# The add-in starts no thread of its own, so BLAS and LAPACK must come from
# OpenBLAS's serial variant, never its threaded one.
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for library in libblas.so.3 liblapack.so.3; do
  serial="/usr/lib/$arch/openblas-serial/$library"
  current=$(readlink -f "/usr/lib/$arch/$library" || true)
  if [[ "$current" != "$(readlink -f "$serial")" ]]; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    if ! $sudo update-alternatives --set "$library-$arch" "$serial" >/dev/null; then
      echo "setup: could not select $serial for $library" >&2
      exit 1
    fi
  fi
done
