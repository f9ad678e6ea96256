#!/usr/bin/env bash
# What a release attaches for the version tag TAG (v1.0.0 for version
# 1.0.0), into OUT_DIR: the universal macOS tarball
# (scripts/cross-macos.sh), its SHA-256 in NAME.sha256 as sha256sum writes
# it (which `shasum -a 256 -c` checks on a Mac), and notes.md for the
# release page. A tag that does not name the project's version is refused
# before anything is built.
# Usage: bash scripts/release-macos.sh [--dry-run] TAG OUT_DIR
#   --dry-run  checks the tag, then prints the commands instead of running them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dry_run=0
if [[ ${1:-} == --dry-run ]]; then
  dry_run=1
  shift
fi
[[ $# -eq 2 ]] || { echo "usage: release-macos.sh [--dry-run] TAG OUT_DIR" >&2; exit 64; }
tag=$1 out=$2
version=$(bash "$root/scripts/version.sh")
[[ $tag == "v$version" ]] || {
  echo "release-macos: the tag $tag does not name version $version (CMakeLists.txt): tag v$version" >&2
  exit 1
}
name="tolvane-bridge-$version-macos-universal.tar.gz"
run() {
  if ((dry_run)); then
    printf '%q ' "$@"
    echo
  else
    "$@"
  fi
}

# The builds stay in build/; OUT_DIR gets only what is attached.
built="$root/build/release-macos"
run bash "$root/scripts/cross-macos.sh" "$built"
run mkdir -p "$out"
run cp "$built/$name" "$out/$name"
if ((dry_run)); then
  echo "(cd $(printf '%q' "$out") && sha256sum $name >$name.sha256)"
  exit 0
fi
(cd "$out" && sha256sum "$name" >"$name.sha256")
sha256=$(cut -d' ' -f1 "$out/$name.sha256")
cat >"$out/notes.md" <<NOTES
tolvane-bridge $version for macOS 11.0 and later, one executable for Apple silicon and Intel Macs, with its manual
page, the JSON Schemas of its records and the reading guide, laid out as an installation prefix.

SHA-256 of \`$name\`: \`$sha256\`

On a Mac, in the directory that holds both files: \`shasum -a 256 -c $name.sha256\` answers \`$name: OK\`. The
README's "The universal tarball" says how to install it.
NOTES
echo "$out/$name"
echo "$out/$name.sha256 ($sha256)"
