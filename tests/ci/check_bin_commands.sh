#!/usr/bin/env bash
# No file of the project names a command in /bin that macOS does not keep
# there: a test or script that runs such a path passes here, where /bin
# holds everything, and fails on every Mac. The list is what macOS's /bin
# holds; anything else is named by its /usr/bin path (or built by the
# tests). The program's own name under an installation prefix's bin/ is no
# system command.
# Usage: check_bin_commands.sh SOURCE_DIR
set -euo pipefail
root=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

mac_bin=" [ bash cat chmod cp csh dash date dd df echo ed expr hostname kill ksh launchctl link ln ls mkdir mv pax ps
  pwd realpath rm rmdir sh sleep stty sync tcsh test unlink wait4path zsh "
own=" tolvane-bridge "

# An absolute /bin path: "/bin/" not preceded by a character that would make
# it the tail of a longer path (/usr/bin/, $prefix/bin/, ../bin/).
pattern='(^|[^A-Za-z0-9_.~/$})-])/bin/[A-Za-z0-9_.+-]+'
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  hits=$(git -C "$root" grep -nIoE "$pattern" || true)
else
  # A copy of the tracked files without git (the unprivileged suite's).
  hits=$(cd "$root" && grep -rnIoE --exclude-dir='build*' --exclude-dir=node_modules --exclude-dir=.cache "$pattern" . ||
    true)
fi
[[ -n $hits ]] || fail "no /bin path found at all: the search itself is broken"

bad=()
count=0
while IFS= read -r hit; do
  name=${hit##*/bin/}
  count=$((count + 1))
  [[ $mac_bin == *" $name "* || $own == *" $name "* ]] || bad+=("$hit")
done <<<"$hits"
if ((${#bad[@]} > 0)); then
  printf '  %s\n' "${bad[@]}" >&2
  fail "${#bad[@]} path(s) to a command that macOS's /bin does not hold (use /usr/bin/...)"
fi
echo "bin commands: $count /bin paths, each one macOS's /bin holds"
