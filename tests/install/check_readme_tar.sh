#!/usr/bin/env bash
# The README's install lines for the tarball (the one that makes
# /usr/local, then the tar line), run as written, as a Mac user runs them:
# in zsh, under sudo (as root, with the user's umask), with the Mac's tar
# (bsdtar: the system's own on a Mac, Debian's libarchive-tools here). Into
# an installation prefix whose directories are already there and someone
# else's, as /usr/local's bin, share, share/man, share/man/man1 and
# share/doc are Homebrew's on an Intel Mac (the user's, mode 0775), under
# umask 022 and 077: those keep their owner and mode. Into no /usr/local at
# all, under umask 077: the lines make it and the directories below it,
# root's, 0755. Either way the program, its page, the schemas and the
# documents arrive, root's, with the tarball's modes. The tarball is laid
# out as the release's (scripts/macos-tarball.sh), around a stand-in
# executable. Needs root: it skips otherwise (status 77).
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

# The install's lines: those of the first code block about the universal
# tarball that run sudo, in order (the one that makes /usr/local, then the
# tar line).
block=$(sed -n '/^### The universal tarball/,/^### /p' "$readme" | awk '/^```/ { if (inside) exit; inside = 1; next } inside')
lines=$(grep -E '^ *sudo ' <<<"$block" | sed 's/^ *//') || fail "$readme's tarball block has no line that runs sudo"
tar_lines=$(grep -cE "(^|[ '])tar -xzf " <<<"$lines" || true)
((tar_lines == 1)) || fail "the tarball block has $tar_lines tar lines under sudo, not one: $lines"
grep -qE "(^|[ '])tar -xzf .* -C /usr/local( |'|\$)" <<<"$lines" || fail "the tar line does not install into /usr/local: $lines"

# The download, as the release lays it out.
printf '#!/bin/sh\necho stand-in\n' >"$work/stand-in"
tarball=$(bash "$root/scripts/macos-tarball.sh" "$work/stand-in" "$work/Downloads")
[[ $lines == *" $(basename "$tarball") "* ]] || fail "the tar line does not name the release's $(basename "$tarball"): $lines"

# sudo as root runs the command with the user's umask, as a Mac's sudo
# does where the user's is stricter than its own 022; tar is bsdtar.
mkdir -p "$work/tools"
ln -s "$bsdtar" "$work/tools/tar"
printf '#!/bin/sh\nexec "$@"\n' >"$work/tools/sudo"
chmod 0755 "$work/tools/sudo"

# The first ten characters of ls -ln: the type and the permission bits
# (a Mac adds @ or + for extended attributes and ACLs); then the owner.
shape() { ls -ldn "$1" | awk '{ print substr($1, 1, 10), $3 }'; }
# Homebrew's directories on an Intel Mac: there before, someone else's, 0775.
existing=(bin share share/man share/man/man1 share/doc)
installed=("bin/tolvane-bridge -rwxr-xr-x" "share/man/man1/tolvane-bridge.1.gz -rw-r--r--"
  "share/tolvane-bridge drwxr-xr-x" "share/tolvane-bridge/schemas/event-record.schema.json -rw-r--r--"
  "share/doc/tolvane-bridge drwxr-xr-x" "share/doc/tolvane-bridge/README.md -rw-r--r--")
# Each case: the umask the user's shell has, and whether /usr/local holds
# Homebrew's directories or does not exist yet.
problems=()
for case in "022 homebrew" "077 homebrew" "077 missing"; do
  read -r mask layout <<<"$case"
  what="umask $mask, $([[ $layout == homebrew ]] && echo "over Homebrew's directories" || echo "no /usr/local yet")"
  prefix="$work/$mask-$layout/usr/local"
  [[ $prefix != *[!A-Za-z0-9/._-]* ]] || fail "a temporary directory that would need quoting: $prefix"
  mkdir -p "$(dirname "$prefix")"
  chmod 0755 "$(dirname "$(dirname "$prefix")")" "$(dirname "$prefix")"
  if [[ $layout == homebrew ]]; then
    mkdir -p "$prefix"
    chmod 0755 "$prefix"
    for directory in "${existing[@]}"; do
      mkdir -p "$prefix/$directory"
      chown "$other:$other" "$prefix/$directory"
      chmod 0775 "$prefix/$directory"
    done
  fi
  run=${lines//\/usr\/local/$prefix}
  if ! (cd "$work/Downloads" && umask "$mask" && PATH="$work/tools:$PATH" "$zsh" -f -c "$run") >"$work/log" 2>&1; then
    problems+=("$what: the install's lines failed: $(<"$work/log")")
    continue
  fi
  [[ $(shape "$prefix") == "drwxr-xr-x 0" ]] || problems+=("$what: the prefix itself is: $(shape "$prefix")")
  for directory in "${existing[@]}"; do
    if [[ $layout == homebrew ]]; then
      [[ $(shape "$prefix/$directory") == "drwxrwxr-x $other" ]] ||
        problems+=("$what: $directory, which was there ($other's, 0775), is now: $(shape "$prefix/$directory")")
    else
      [[ $(shape "$prefix/$directory") == "drwxr-xr-x 0" ]] ||
        problems+=("$what: $directory, which the install made, is $(shape "$prefix/$directory"), not root's 0755")
    fi
  done
  for entry in "${installed[@]}"; do
    path=${entry% *} mode=${entry##* }
    if [[ ! -e $prefix/$path ]]; then
      problems+=("$what: $path was not installed")
    elif [[ $(shape "$prefix/$path") != "$mode 0" ]]; then
      problems+=("$what: $path is $(shape "$prefix/$path"), not root's $mode")
    fi
  done
  cmp -s "$work/stand-in" "$prefix/bin/tolvane-bridge" || problems+=("$what: bin/tolvane-bridge is not the tarball's program")
done
if ((${#problems[@]} > 0)); then
  printf '  %s\n' "${problems[@]}" >&2
  fail "the README's install lines, run with $("$bsdtar" --version | cut -d' ' -f1-2) as root: $lines"
fi
echo "readme tar: $("$bsdtar" --version | cut -d' ' -f1-2) as root under umask 022 and 077 left ${#existing[@]}" \
  "existing directories ($other's, 0775) as they were, made a missing /usr/local and its directories root's 0755," \
  "and installed the tarball root's with its modes"
