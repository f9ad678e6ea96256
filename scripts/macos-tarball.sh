#!/usr/bin/env bash
# Packs the universal release, laid out as an installation prefix below
# tolvane-bridge-<version>/: EXECUTABLE as bin/tolvane-bridge, the manual
# page in share/man/man1/, the schemas in share/tolvane-bridge/schemas/,
# the reading guide, the README and the licence in
# share/doc/tolvane-bridge/. Directories and the program are 0755, the rest
# 0644, all root's and dated 1970 (scripts/reproducible-tar.sh, with GNU
# tar or the Mac's bsdtar). Writes
# OUT_DIR/tolvane-bridge-<version>-macos-universal.tar.gz and prints its
# path.
# Usage: bash scripts/macos-tarball.sh EXECUTABLE OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 2 ]] || { echo "usage: macos-tarball.sh EXECUTABLE OUT_DIR" >&2; exit 64; }
executable=$1
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$(bash "$root/scripts/version.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-tarball.XXXXXX")
trap 'rm -rf "$work"' EXIT

top="tolvane-bridge-$version"
stage="$work/$top"
mkdir -p "$stage/bin" "$stage/share/man/man1" "$stage/share/tolvane-bridge/schemas" "$stage/share/doc/tolvane-bridge"
cp "$executable" "$stage/bin/tolvane-bridge"
gzip -9nc "$root/docs/tolvane-bridge.1" >"$stage/share/man/man1/tolvane-bridge.1.gz"
cp "$root"/schemas/*.json "$stage/share/tolvane-bridge/schemas/"
cp "$root/docs/reading-events.md" "$root/README.md" "$root/LICENSE" "$stage/share/doc/tolvane-bridge/"
# The modes are the archive's own, whatever the umask and the copies had.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/bin/tolvane-bridge"

tarball="$out/$top-macos-universal.tar.gz"
(cd "$work" && find "$top" -print0 | LC_ALL=C sort -z) | bash "$root/scripts/reproducible-tar.sh" "$work" "" "$tarball"
echo "$tarball"
