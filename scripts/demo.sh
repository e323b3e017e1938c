#!/usr/bin/env bash
# Installs what is missing, builds the add-in, the demo and the stand-in
# Excel's command line (build/release/host/tavlera_excel), and runs the demo:
# the stand-in Excel loads the add-in and calculates an example sheet. Then
# builds the Windows add-ins into dist/ (Tavlera-w64.xll for 64-bit Excel,
# Tavlera.xll for 32-bit Excel) and runs the same demo with them under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target tavlera_demo tavlera_excel
build/release/demo/tavlera_demo | tee build/release/demo-output.txt
scripts/windows-builds.sh demo build/release/demo-output.txt
