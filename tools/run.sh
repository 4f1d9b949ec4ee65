#!/usr/bin/env bash
# Sets up the machine, builds the installer and runs it. Arguments go to the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKV_TESTS=OFF -DSKV_BENCH=OFF >/dev/null
cmake --build build --target skyvane-installer
exec ./build/app/Installer-f/skyvane-installer "$@"
