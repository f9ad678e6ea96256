#!/usr/bin/env bash
# Fetches Debian source packages and unpacks each into DIR/PACKAGE, through
# a private apt state: the machine's apt configuration is neither read for
# writing nor changed. The source lines are the machine's own Debian
# package lines turned into deb-src ones, so the same mirror, proxy or local
# archive the machine is set up with serves them; apt checks every file it
# fetches against the signed source index. A package already unpacked in
# DIR is left as it is.
# Usage: debian-source.sh DIR PACKAGE...
set -euo pipefail
out=$1
shift
mkdir -p "$out"
wanted=()
for package in "$@"; do
  [[ -d $out/$package ]] || wanted+=("$package")
done
((${#wanted[@]} == 0)) && exit 0
command -v dpkg-source >/dev/null 2>&1 || {
  echo "dpkg-source is needed (Debian's dpkg-dev): bash scripts/install-deps.sh" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-sources.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/state/lists/partial" "$work/cache/archives/partial" "$work/unpack"

# One-line sources: each "deb" line again as "deb-src". Deb822 sources: each
# stanza whose types include deb, with deb-src as its only type.
: >"$work/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $list ]] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >>"$work/sources.list"
done
for file in /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       {
         n = split($0, lines, "\n"); binary = 0; stanza = ""
         for (i = 1; i <= n; i++) {
           if (lines[i] ~ /^Types:/ && lines[i] ~ /[: ]deb( |$)/) { binary = 1; lines[i] = "Types: deb-src" }
           stanza = stanza (i > 1 ? "\n" : "") lines[i]
         }
         if (binary) print stanza
       }' "$file" >"$work/parts/$(basename "$file")"
done
if [[ ! -s $work/sources.list ]] && ! compgen -G "$work/parts/*.sources" >/dev/null; then
  echo "no Debian package source in the machine's apt configuration" >&2
  exit 1
fi

apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State=$work/state" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
log="$work/apt.log"
if ! apt-get "${apt_options[@]}" update >"$log" 2>&1; then
  cat "$log" >&2
  echo "could not read the source index; the fetch goes on with what was read" >&2
fi
if ! (cd "$work/unpack" && apt-get "${apt_options[@]}" source --download-only "${wanted[@]}") >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
for package in "${wanted[@]}"; do
  dscs=("$work/unpack/${package}_"*.dsc)
  dsc=${dscs[0]}
  # The .dsc's own signature cannot be checked without Debian's keyring;
  # apt has checked every file against the signed index already.
  if ! (cd "$work/unpack" && dpkg-source -x "$dsc" "$package") >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  mv "$work/unpack/$package" "$out/$package"
done
