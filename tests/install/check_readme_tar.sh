#!/usr/bin/env bash
# The README's tar line, run as written, as a Mac user runs it: in zsh,
# under sudo (as root), with the Mac's tar (bsdtar: the system's own on a
# Mac, Debian's libarchive-tools here), into an installation prefix whose
# directories are already there and someone else's, as /usr/local's bin,
# share, share/man, share/man/man1 and share/doc are Homebrew's on an Intel
# Mac (the user's, mode 0775). Those keep their owner and mode; the
# program, its page, the schemas and the documents arrive, root's, with the
# tarball's modes. The tarball is laid out as the release's
# (scripts/macos-tarball.sh), around a stand-in executable. Needs root: it
# skips otherwise (status 77).
# Usage: check_readme_tar.sh SOURCE_DIR [README]
set -euo pipefail
root=$(cd "$1" && pwd)
readme=${2:-$root/README.md}
fail() { echo "FAIL: $*" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: the README's tar line runs under sudo, as root"
  exit 77
fi
if command -v bsdtar >/dev/null 2>&1; then
  bsdtar=$(command -v bsdtar)
elif [[ $(tar --version 2>/dev/null || true) == "bsdtar "* ]]; then
  bsdtar=$(command -v tar)
else
  fail "no bsdtar, the Mac's tar (Debian's libarchive-tools: bash scripts/install-deps.sh test)"
fi
zsh=$(command -v zsh) || fail "no zsh (Debian's zsh: bash scripts/install-deps.sh demo)"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-readme-tar.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
other=65534

# The line, and the prefix it installs into.
line=$(grep -E '^ *sudo tar ' "$readme" | sed 's/^ *//') || fail "$readme has no line that runs sudo tar"
(($(wc -l <<<"$line") == 1)) || fail "$readme has more than one sudo tar line: $line"
[[ $line == *' -C /usr/local'* && $line != *' -C /usr/local'*' -C /usr/local'* ]] ||
  fail "the tar line does not install into /usr/local once (-C /usr/local): $line"
prefix="$work/usr/local"
line="${line%% -C /usr/local*} -C '$prefix'${line#* -C /usr/local}"

# The download, as the release lays it out.
printf '#!/bin/sh\necho stand-in\n' >"$work/stand-in"
tarball=$(bash "$root/scripts/macos-tarball.sh" "$work/stand-in" "$work/Downloads")
[[ $line == *" $(basename "$tarball") "* ]] || fail "the tar line does not name the release's $(basename "$tarball"): $line"

# Homebrew's directories on an Intel Mac: there before, someone else's, 0775.
existing=(bin share share/man share/man/man1 share/doc)
mkdir -p "$prefix"
chmod 0755 "$work/usr" "$prefix"
for directory in "${existing[@]}"; do
  mkdir -p "$prefix/$directory"
  chown "$other:$other" "$prefix/$directory"
  chmod 0775 "$prefix/$directory"
done

# sudo as root runs the command; tar is bsdtar.
mkdir -p "$work/tools"
ln -s "$bsdtar" "$work/tools/tar"
printf '#!/bin/sh\nexec "$@"\n' >"$work/tools/sudo"
chmod 0755 "$work/tools/sudo"
(cd "$work/Downloads" && umask 022 && PATH="$work/tools:$PATH" "$zsh" -f -c "$line") >"$work/log" 2>&1 ||
  fail "the tar line failed: $line: $(<"$work/log")"

# The first ten characters of ls -ln: the type and the permission bits
# (a Mac adds @ or + for extended attributes and ACLs); then the owner.
shape() { ls -ldn "$1" | awk '{ print substr($1, 1, 10), $3 }'; }
problems=()
for directory in "${existing[@]}"; do
  [[ $(shape "$prefix/$directory") == "drwxrwxr-x $other" ]] ||
    problems+=("$directory, which was there ($other's, 0775), is now: $(shape "$prefix/$directory")")
done
[[ $(shape "$prefix") == "drwxr-xr-x 0" ]] || problems+=("the prefix itself is now: $(shape "$prefix")")
for entry in "bin/tolvane-bridge -rwxr-xr-x" "share/man/man1/tolvane-bridge.1.gz -rw-r--r--" \
  "share/tolvane-bridge drwxr-xr-x" "share/tolvane-bridge/schemas/event-record.schema.json -rw-r--r--" \
  "share/doc/tolvane-bridge drwxr-xr-x" "share/doc/tolvane-bridge/README.md -rw-r--r--"; do
  path=${entry% *} mode=${entry##* }
  if [[ ! -e $prefix/$path ]]; then
    problems+=("$path was not installed")
  elif [[ $(shape "$prefix/$path") != "$mode 0" ]]; then
    problems+=("$path is $(shape "$prefix/$path"), not root's $mode")
  fi
done
cmp -s "$work/stand-in" "$prefix/bin/tolvane-bridge" || problems+=("bin/tolvane-bridge is not the tarball's program")
if ((${#problems[@]} > 0)); then
  printf '  %s\n' "${problems[@]}" >&2
  fail "the README's tar line, run with $("$bsdtar" --version | cut -d' ' -f1-2) as root: $line"
fi
echo "readme tar: $("$bsdtar" --version | cut -d' ' -f1-2) as root left ${#existing[@]} existing directories" \
  "($other's, 0775) as they were and installed the tarball root's"
