#!/usr/bin/env bash
# Installs the missing system packages, builds Kinemap in Release and runs it on FILE
# (by default on a bundled example). Quick when nothing changed.
#   ./run.sh [FILE] [window-system options...]
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/packages.sh"
install_packages "${build_packages[@]}"

build=$root/build/release
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINEMAP_TESTS=OFF >/dev/null
cmake --build "$build"

if [ $# -eq 0 ]; then
  set -- "$root/examples/cam-plate.mech"
fi
exec "$build/src/app/kinemap" "$@"
