#!/usr/bin/env bash
# The Mac's own bash is 3.2, and a Mac user may have GNU tar first on PATH
# (Homebrew's gnubin). Bash before 4.4 takes the expansion of an empty
# array, "${name[@]}" or ${name[*]}, for an unset variable, which set -u
# refuses; later versions expand it to nothing, so a run with the bash here
# cannot show the fault. So the scripts a Mac runs run here as that older
# bash takes them: from a copy of the source tree whose shell scripts have
# every such expansion made to fail when the array is empty
# (${name[@]?...}). The guarded form ${name[@]+"${name[@]}"}, which every
# bash takes, expands its inner one only when the array holds something,
# so it passes. First a fixture of the shape shows that the copy refuses it
# and takes its guarded form; then scripts/macos-tarball.sh (and
# scripts/reproducible-tar.sh under it, with the empty top it passes) makes
# the release's tarball with GNU tar and with bsdtar first on PATH, and
# scripts/test-macos.sh makes its dry runs.
# Usage: check_old_bash.sh SOURCE_DIR
set -euo pipefail
root=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-old-bash.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The tars: GNU tar as tar or gtar (Homebrew's name), bsdtar as bsdtar or
# tar (the Mac's own). Here, on Linux, both are needed.
gnu_tar='' bsd_tar=''
for name in tar gtar; do
  path=$(command -v "$name" || true)
  if [[ -z $gnu_tar && -n $path && $("$path" --version 2>/dev/null || true) == "tar (GNU tar)"* ]]; then gnu_tar=$path; fi
done
for name in bsdtar tar; do
  path=$(command -v "$name" || true)
  if [[ -z $bsd_tar && -n $path && $("$path" --version 2>/dev/null || true) == "bsdtar "* ]]; then bsd_tar=$path; fi
done
[[ -n $bsd_tar ]] || fail "no bsdtar, the Mac's tar (Debian's libarchive-tools: bash scripts/install-deps.sh test)"
[[ -n $gnu_tar || $(uname -s) != Linux ]] || fail "no GNU tar"

# The copy: what scripts/macos-tarball.sh packs, and every script.
copy="$work/source"
mkdir -p "$copy"
cp -R "$root/scripts" "$root/docs" "$root/schemas" "$root/README.md" "$root/LICENSE" "$root/CMakeLists.txt" "$copy/"
mkdir -p "$copy/tests/fixture"
# The shape: an array left empty, expanded as arguments.
printf '%s\n' 'set -euo pipefail' 'extra=()' '[[ -n ${1:-} ]] && extra=(--top "$1")' \
  'printf "<%s>" "${extra[@]}" end' >"$copy/tests/fixture/empty.sh"
printf '%s\n' 'set -euo pipefail' 'extra=()' '[[ -n ${1:-} ]] && extra=(--top "$1")' \
  'printf "<%s>" ${extra[@]+"${extra[@]}"} end' >"$copy/tests/fixture/guarded.sh"
expansions=0 scripts=0
while IFS= read -r -d '' script; do
  sed -E 's/\$\{([A-Za-z_][A-Za-z0-9_]*)\[([@*])\]\}/${\1[\2]?bash before 4.4 refuses the empty \1 under set -u}/g' \
    "$script" >"$script.old-bash"
  found=$({ grep -o 'bash before 4\.4 refuses the empty' "$script.old-bash" || true; } | wc -l | tr -d ' ')
  expansions=$((expansions + found))
  scripts=$((scripts + 1))
  cat "$script.old-bash" >"$script"
  rm "$script.old-bash"
done < <(find "$copy" -name '*.sh' -type f -print0)

# The fixture: refused with the array empty, taken with it filled, and
# its guarded form taken either way.
if "$BASH" "$copy/tests/fixture/empty.sh" >/dev/null 2>"$work/err"; then
  fail "an empty array's expansion passes in the copy: the rewrite does not stand for bash before 4.4"
fi
grep -q 'extra\[@\]: bash before 4.4 refuses the empty extra under set -u' "$work/err" ||
  fail "the fixture failed otherwise: $(<"$work/err")"
[[ $("$BASH" "$copy/tests/fixture/empty.sh" top) == "<--top><top><end>" ]] || fail "the fixture with a top does not run"
[[ $("$BASH" "$copy/tests/fixture/guarded.sh") == "<end>" ]] || fail "the guarded form is refused"
[[ $("$BASH" "$copy/tests/fixture/guarded.sh" top) == "<--top><top><end>" ]] || fail "the guarded form loses its words"

# The release's tarball, as a Mac makes it, with either tar first on PATH.
printf '#!/bin/sh\necho stand-in\n' >"$work/stand-in"
version=$(bash "$root/scripts/version.sh")
tars=()
for kind in gnu bsd; do
  tar_path=$gnu_tar
  [[ $kind == bsd ]] && tar_path=$bsd_tar
  [[ -n $tar_path ]] || continue
  mkdir -p "$work/$kind"
  ln -s "$tar_path" "$work/$kind/tar"
  tarball=$(PATH="$work/$kind:$PATH" "$BASH" "$copy/scripts/macos-tarball.sh" "$work/stand-in" "$work/out-$kind" \
    2>"$work/err") || fail "scripts/macos-tarball.sh with $kind tar first on PATH, as bash before 4.4 runs it: $(<"$work/err")"
  listing=$(tar -tzf "$tarball")
  grep -qxF "tolvane-bridge-$version/bin/tolvane-bridge" <<<"$listing" ||
    fail "the tarball made with $kind tar holds no tolvane-bridge-$version/bin/tolvane-bridge"
  case $kind in
    gnu) tars+=("GNU tar $("$tar_path" --version | head -1 | awk '{ print $NF }')") ;;
    bsd) tars+=("bsdtar $("$tar_path" --version | head -1 | awk '{ print $2 }')") ;;
  esac
done
for option in --dry-run --selections; do
  "$BASH" "$copy/scripts/test-macos.sh" "$option" >/dev/null 2>"$work/err" ||
    fail "scripts/test-macos.sh $option, as bash before 4.4 runs it: $(<"$work/err")"
done
[[ -n $gnu_tar ]] || tars+=("no GNU tar here, so not with it")
joined=$(printf ', %s' "${tars[@]}")
echo "old bash: $expansions array expansions in $scripts scripts made to refuse an empty array;" \
  "the fixture refused, its guarded form taken; the release's tarball made (${joined#, }" \
  "first on PATH) and scripts/test-macos.sh's dry runs, as bash before 4.4 runs them"
