#!/usr/bin/env bash
# Prints the project's version, as CMakeLists.txt's project() names it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(tolvane-bridge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ -n $version ]] || { echo "version.sh: no version in $root/CMakeLists.txt" >&2; exit 1; }
echo "$version"
