#!/usr/bin/env bash
# Runs a Windows program under Wine, the way the tests and the demo do:
#     cmake/wine.sh 64|32 PROGRAM.exe [ARGUMENT ...]
#     cmake/wine.sh --prepare     # the prefix, and QEMU for 32-bit programs where needed
#     cmake/wine.sh --stop        # ends the prefix's wine server
#
# Every run shares one prefix (TAVLERA_WINEPREFIX, by default build/wine in
# the source tree), created once with Wine's null graphics driver, so that
# programs create windows without a display. 64-bit programs run on wine64
# directly. 32-bit Wine needs a machine that runs 32-bit x86 programs: where
# the kernel does not (a kernel built without IA-32 emulation, or with it
# switched off), --prepare registers QEMU's user-mode emulator for them with
# binfmt_misc, with the reserved address space that 32-bit Wine needs. It
# tries a 32-bit program first and registers nothing where that one runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${TAVLERA_WINEPREFIX:-$root/build/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export QEMU_RESERVED_VA=0x81000000
wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver64
binfmt=/proc/sys/fs/binfmt_misc

# A 32-bit x86 program of the machine (the loader of Debian's i386 C
# library, which 32-bit Wine needs too), run to see whether the machine can
# start 32-bit code: through the kernel itself, or an emulator registered
# with binfmt_misc already.
loader32=/lib/ld-linux.so.2
runs_32_bit_code() {
  [[ -x $loader32 ]] && "$loader32" --version >/dev/null 2>&1
}

# Whether 32-bit Wine can start.
can_run_32() {
  [[ -x $wine32 ]] && runs_32_bit_code
}

# Where the machine cannot start 32-bit x86 programs, registers qemu-i386 for
# them with binfmt_misc (mounting it first if needed). The registration is
# the machine's, not this prefix's: it sends every 32-bit x86 program through
# QEMU until the machine restarts or `echo -1 > $binfmt/qemu-i386` removes it.
# Prints how 32-bit programs run; fails when they cannot.
register_qemu() {
  [[ -x $wine32 ]] || return 1
  if runs_32_bit_code; then
    if grep -qx enabled "$binfmt/qemu-i386" 2>/dev/null; then
      echo "wine: 32-bit programs run through QEMU's user-mode emulation (registered already as $binfmt/qemu-i386)"
    else
      echo "wine: 32-bit programs run as they are: nothing registered"
    fi
    return 0
  fi
  [[ -x /usr/bin/qemu-i386 ]] || return 1
  [[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || return 1
  if [[ -e $binfmt/qemu-i386 ]]; then
    echo 1 >"$binfmt/qemu-i386" 2>/dev/null || return 1
  else
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:OCF' \
      >"$binfmt/register" 2>/dev/null || return 1
  fi
  runs_32_bit_code || return 1
  echo "wine: this kernel cannot run 32-bit programs: they now run through QEMU's user-mode emulation, registered as $binfmt/qemu-i386 for every 32-bit x86 program of the machine (echo -1 > $binfmt/qemu-i386 removes it)"
}

# Creates the prefix once (with 32-bit Wine too when it can run).
prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f $WINEPREFIX/.tavlera-ready ]]; then
    rm -rf "$WINEPREFIX"
    "$wine64" wineboot --init >/dev/null 2>&1
    "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.tavlera-ready"
  fi
  flock -u 9
}

case ${1:-} in
--prepare)
  if ! register_qemu; then
    echo "wine: 32-bit programs cannot run here: this kernel cannot run them, and qemu-i386 could not be registered with binfmt_misc (needs root and a writable $binfmt)"
  fi
  prepare_prefix
  # One wine server for the prefix until --stop: each program then starts fast.
  "$wineserver" -p </dev/null >/dev/null 2>&1 || true
  # Wine's services (services.exe, winedevice.exe, ...) start with the first
  # program and live as long as the server, holding that program's standard
  # output and error open. Started here by a program that writes nowhere, they
  # cannot keep a test's pipe open after the test has ended.
  "$wine64" cmd /c exit </dev/null >/dev/null 2>&1 || true
  ;;
--can-run-32)
  can_run_32
  ;;
--stop)
  "$wineserver" -k 2>/dev/null || true
  ;;
64 | 32)
  bits=$1
  shift
  [[ -f $WINEPREFIX/.tavlera-ready ]] || prepare_prefix
  if [[ $bits == 32 ]]; then
    exec "$wine32" "$@"
  fi
  exec "$wine64" "$@"
  ;;
*)
  echo "usage: cmake/wine.sh 64|32 PROGRAM [ARGUMENT ...] | --prepare | --can-run-32 | --stop" >&2
  exit 2
  ;;
esac
