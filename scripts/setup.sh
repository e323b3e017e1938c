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

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi

fail() {
  echo "setup: $*" >&2
  exit 1
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  if ! $sudo apt-get update -qq ||
     ! DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
         --no-install-recommends "${missing[@]}" >/dev/null; then
    fail "could not install ${missing[*]} from Debian's packages"
  fi
fi

scripts/setup-windows.sh  # mingw-w64 compilers, Wine of both bitnesses, QEMU

# LAPACK and BLAS: the reference implementation from Debian's source package,
# of which the build compiles only what the add-in calls (lapack/). Every
# build, Linux or Windows, compiles the same source with the same flags, and
# none of it keeps state between calls or starts a thread.
lapack_dir=build/deps/lapack
if [[ ! -f $lapack_dir/SRC/dsysvx.f ]]; then
  echo "setup: fetching the source of LAPACK (apt-get source lapack) into $lapack_dir"
  if ! apt-get source --print-uris -qq lapack >/dev/null 2>&1; then
    list=/etc/apt/sources.list.d/tavlera-bookworm-src.sources
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm" \
      "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      $sudo tee "$list" >/dev/null || fail "could not write $list"
    $sudo apt-get update -qq || fail "apt-get update failed after adding $list"
  fi
  mkdir -p build/deps
  fetch=$(mktemp -d build/deps/fetch.XXXXXX)
  if ! (cd "$fetch" && apt-get source -qq lapack >/dev/null 2>&1) ||
     ! compgen -G "$fetch/lapack-*/SRC/dsysvx.f" >/dev/null; then
    rm -rf "$fetch"
    fail "could not fetch the source of LAPACK from Debian (apt-get source lapack)"
  fi
  rm -rf "$lapack_dir"
  mv "$fetch"/lapack-*/ "$lapack_dir"
  rm -rf "$fetch"
fi
