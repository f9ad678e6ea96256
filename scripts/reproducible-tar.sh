#!/usr/bin/env bash
# Writes OUT, a gzip-compressed tar archive of the entries named on standard
# input: NUL-separated paths relative to DIR (directories, regular files),
# in the order given, each stored alone (a directory without what it
# holds), with TOP/ before its name when TOP is given. Each is owned by 0:0
# with no owner names, dated 1970-01-01 00:00:00 UTC, with the mode it has
# in DIR: the same files give the same bytes with the same tar. It takes
# whichever `tar` is on PATH: GNU tar (Debian's) or bsdtar (the Mac's own,
# Debian's libarchive-tools), which lacks GNU tar's --owner, --mtime and
# --transform and is handed an mtree description of the entries instead.
# Usage: reproducible-tar.sh DIR TOP OUT <LIST
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: reproducible-tar.sh DIR TOP OUT <LIST" >&2; exit 64; }
dir=$(cd "$1" && pwd)
top=$2 out=$3

# Taken whole before it is matched: under pipefail, grep -q ending first
# would let tar's next write into the closed pipe decide instead.
version=$(tar --version 2>/dev/null || true)
if [[ $version == "tar (GNU tar)"* ]]; then
  transform=()
  [[ -n $top ]] && transform=(--transform "s|^|$top/|")
  # Expanded only when it holds something: bash before 4.4 (the Mac's is
  # 3.2) takes an empty array's "${transform[@]}" for an unset variable
  # under set -u.
  (cd "$dir" && tar --null --no-recursion -T - --owner=0 --group=0 --numeric-owner --mtime=@0 \
    ${transform[@]+"${transform[@]}"} -cf -) | gzip -9n >"$out"
  exit 0
fi
[[ $version == "bsdtar "* ]] || { echo "reproducible-tar: tar is neither GNU tar nor bsdtar" >&2; exit 1; }

# mtree writes a name as its bytes, each one outside a plain set as \ooo.
escape() {
  local text=$1 escaped='' character i
  if [[ $text != *[!A-Za-z0-9._/+-]* ]]; then
    printf '%s' "$text"
    return
  fi
  for ((i = 0; i < ${#text}; i++)); do
    character=${text:i:1}
    case $character in
      [A-Za-z0-9._/+-]) escaped+=$character ;;
      *) escaped+=$(printf '\\%03o' "'$character") ;;
    esac
  done
  printf '%s' "$escaped"
}
# The permission bits of a file: GNU stat (Linux), else BSD stat (the Mac).
permissions() { stat -c %a "$1" 2>/dev/null || stat -f %Lp "$1"; }

manifest=$(mktemp "${TMPDIR:-/tmp}/tolvane-mtree.XXXXXX")
trap 'rm -f "$manifest"' EXIT
LC_ALL=C
{
  echo '#mtree'
  while IFS= read -r -d '' entry; do
    name=${top:+$top/}$entry
    path=$dir/$entry
    if [[ -L $path ]]; then
      echo "reproducible-tar: $entry is a symbolic link" >&2
      exit 1
    elif [[ -d $path ]]; then
      echo "$(escape "$name") type=dir uid=0 gid=0 mode=$(permissions "$path") time=0.0"
    elif [[ -f $path ]]; then
      echo "$(escape "$name") type=file uid=0 gid=0 mode=$(permissions "$path") time=0.0 contents=$(escape "$path")"
    else
      echo "reproducible-tar: $entry is neither a directory nor a regular file" >&2
      exit 1
    fi
  done
} >"$manifest"
tar -cf - --format=ustar "@$manifest" | gzip -9n >"$out"
