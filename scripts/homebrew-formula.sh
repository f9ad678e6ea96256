#!/usr/bin/env bash
# Makes what a Homebrew tap needs to install tolvane-bridge: the source
# archive OUT_DIR/tolvane-bridge-<version>.tar.gz (the tracked files of this
# checkout as they are, below tolvane-bridge-<version>/; the same files
# give the same bytes) and the formula OUT_DIR/tolvane-bridge.rb, from
# packaging/homebrew/tolvane-bridge.rb with HOMEPAGE, URL and the archive's
# SHA-256 filled in. Publish the archive at URL, unchanged, and put the
# formula in the tap's Formula/ directory.
# Usage: bash scripts/homebrew-formula.sh HOMEPAGE URL OUT_DIR
# Runs with GNU tar (Debian's) or bsdtar (a Mac's); each gives its own bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 3 ]] || { echo "usage: homebrew-formula.sh HOMEPAGE URL OUT_DIR" >&2; exit 64; }
homepage=$1 url=$2
mkdir -p "$3"
out=$(cd "$3" && pwd)
version=$(bash "$root/scripts/version.sh")
archive="$out/tolvane-bridge-$version.tar.gz"

# git lists the files in one fixed order; the archive keeps it.
git -C "$root" ls-files -z | bash "$root/scripts/reproducible-tar.sh" "$root" "tolvane-bridge-$version" "$archive"
# shasum where there is no sha256sum (a Mac's older systems).
sha256=$( (sha256sum "$archive" 2>/dev/null || shasum -a 256 "$archive") | cut -d' ' -f1)
# The fields are plain text in the formula; a | or & would be sed's own.
for value in "$homepage" "$url"; do
  [[ $value != *[\|\&\\\"]* ]] || { echo "homebrew-formula: no | & \\ or \" in an address: $value" >&2; exit 64; }
done
sed -e "s|@HOMEPAGE@|$homepage|" -e "s|@URL@|$url|" -e "s|@SHA256@|$sha256|" \
  "$root/packaging/homebrew/tolvane-bridge.rb" >"$out/tolvane-bridge.rb"
echo "$archive"
echo "$out/tolvane-bridge.rb (sha256 $sha256)"
