#!/usr/bin/env bash
# Builds with warnings as errors and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
build_dir=${BUILD_DIR:-"$root/build/test"}
BUILD_DIR="$build_dir" bash "$root/scripts/build.sh" -DTOLVANE_WERROR=ON -DTOLVANE_BUILD_TESTS=ON
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)"
