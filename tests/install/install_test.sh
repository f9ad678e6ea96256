#!/usr/bin/env bash
# Installs into an empty prefix: the files are those the README lists; runs
# the installed binary, renders the manual page without warnings, follows
# the installed reading guide's link to the installed schemas; uninstalls,
# which leaves the prefix empty (also after two installs, and for a prefix
# the install made), and leaves a prefix's own bin/ and share/man/ with
# another program's files in them as they were, and removes the installs
# into two prefixes, each as it came (a list of its own per prefix, which
# must name nothing outside it), the second made under umask 077 with the
# modes of any other; builds the .tar.gz and .deb
# packages: the lintian overrides are in the .deb alone, which must pass
# lintian without an error or a warning.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# Normalised as text, as the program takes its own path (a Mac's TMPDIR
# ends in a slash, which would double the one after it).
work=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/tolvane-install.XXXXXX")" && pwd)
# The build tree keeps a list per prefix installed into; those of this
# test's prefixes go with them, however the test ended.
cleanup() {
  local list
  for list in "$build"/uninstall-lists/*.txt; do
    [[ -f $list ]] && [[ $(head -1 "$list") == "prefix $work/"* ]] && rm -f "$list"
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
bin="$work/prefix/bin/tolvane-bridge"
page="$work/prefix/share/man/man1/tolvane-bridge.1.gz"
[[ -x $bin ]] || fail "no installed binary"
[[ -f $page ]] || fail "no installed manual page"
[[ -f $work/prefix/share/tolvane-bridge/schemas/event-record.schema.json ]] || fail "no installed schemas"
[[ ! -e $work/prefix/share/lintian ]] || fail "lintian overrides installed outside the Debian package"

# Every file installed is in the README's list, and every one listed (but
# the Mac's) is installed.
listed=$(sed -n '/^### Installing on Debian/,/^### /p' "$root/README.md" | grep -v '(macOS only)' |
  sed -n 's/^| `\([^`]*\)` | .*/\1/p' | sort)
installed=$(cd "$work/prefix" && find . ! -type d | sed 's|^\./||' | sort)
[[ -n $listed ]] || fail "the README lists no installed file"
[[ $listed == "$installed" ]] || fail "installed files differ from the README's list:
$(diff <(echo "$listed") <(echo "$installed"))"

# The installed reading guide reaches the installed schemas through a link.
guide_dir="$work/prefix/share/doc/tolvane-bridge"
schemas=$(cd "$work/prefix/share/tolvane-bridge/schemas" && pwd -P)
reached=0
while IFS= read -r target; do
  if [[ -d $guide_dir/$target && $(cd "$guide_dir/$target" && pwd -P) == "$schemas" ]]; then reached=1; fi
done < <(grep -oE '\]\([^)#]+\)' "$guide_dir/reading-events.md" | sed 's/^](//; s/)$//')
((reached)) || fail "no link in the installed reading guide reaches the installed schemas"

# The installed binary works: usage, a hook run, a prepare run.
status=0; "$bin" >/dev/null 2>"$work/usage" || status=$?
[[ $status -eq 64 ]] || fail "usage status $status"
grep -q "Usage: tolvane-bridge hook codex|claude-code" "$work/usage" || fail "usage text"
export TOLVANE_EVENT_DIR="$work/base/events"
printf '%s' '{"session_id":"s","hook_event_name":"SessionStart"}' | "$bin" hook codex
[[ $(ls "$TOLVANE_EVENT_DIR" | wc -l) -eq 1 ]] || fail "hook run recorded nothing"
mkdir "$work/project"
launcher=$("$bin" prepare codex --project "$work/project" --tool-path /usr/bin/true)
grep -qF "\"'$bin' hook 'codex'\"" "$(dirname "$launcher")/hooks.json" || fail "hooks do not call the installed binary back"

# The page renders, and nothing warns.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/man-warnings"
[[ ! -s $work/man-warnings ]] || { cat "$work/man-warnings" >&2; fail "man warnings"; }
for section in SYNOPSIS ENVIRONMENT FILES "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
  grep -q "^$section" "$work/page.txt" || fail "no $section section"
done
for variable in TOLVANE_EVENT_DIR TOLVANE_PROJECT_KEY TOLVANE_TASK_ID TOLVANE_LAUNCH_ID; do
  grep -q "$variable" "$work/page.txt" || fail "$variable not documented"
done
grep -q "Tolvane：未记录本次状态事件；未读取或保存聊天内容。" "$work/page.txt" || fail "hook notice"
for word in idle started needsInput resultReady failed unknown disconnected; do
  grep -qw "$word" "$work/page.txt" || fail "event word $word not documented"
done
grep -q "share/tolvane-bridge/schemas" "$work/page.txt" || fail "installed schemas not named"
grep -q "/hooks" "$work/page.txt" || fail "Codex's trust of the session hooks not explained"


# Packages. CPack installs into a staging directory of its own; that must
# not change what the uninstall below removes.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >/dev/null)

# Uninstall removes every file the install wrote and every directory it
# made: the prefix is empty again.
uninstall() { cmake --build "$build" --target uninstall >/dev/null; }
uninstall
left=$(find "$work/prefix" -mindepth 1)
[[ -z $left ]] || fail "uninstall left: $left"
# Installed twice (the second install finds the directories the first
# made), and into a prefix that the install itself made.
mkdir "$work/twice"
cmake --install "$build" --prefix "$work/twice" >/dev/null
cmake --install "$build" --prefix "$work/twice" >/dev/null
uninstall
left=$(find "$work/twice" -mindepth 1)
[[ -z $left ]] || fail "uninstall after two installs left: $left"
cmake --install "$build" --prefix "$work/made/prefix" >/dev/null
uninstall
[[ ! -e $work/made/prefix ]] || fail "uninstall left the prefix the install made: $(find "$work/made")"
# A prefix whose bin/ and share/man/man1/ were there, with another
# program's files: those stay as they were.
mkdir -p "$work/shared/bin" "$work/shared/share/man/man1"
echo other >"$work/shared/bin/other-program"
echo other >"$work/shared/share/man/man1/other-program.1"
before=$(cd "$work/shared" && find . | sort)
cmake --install "$build" --prefix "$work/shared" >/dev/null
[[ -x $work/shared/bin/tolvane-bridge ]] || fail "no binary installed beside another program's"
uninstall
after=$(cd "$work/shared" && find . | sort)
[[ $before == "$after" ]] || fail "uninstall changed what was there before:
$(diff <(echo "$before") <(echo "$after"))"
# Two prefixes, as the issue's user had them: one laid out as Debian's
# /usr/local (bin/, share/, share/man/, nothing of the install's), then a
# prefix the install makes. The uninstall removes both installs, each
# with the directories it made (share/doc/ and share/man/man1/ in the
# first); installed into the first again, the uninstall leaves it as it
# was once more.
mkdir -p "$work/local/bin" "$work/local/share/man"
local_before=$(cd "$work/local" && find . | sort)
cmake --install "$build" --prefix "$work/local" >/dev/null
# The second under umask 077, as sudo keeps a user's: what it makes is
# everyone's to read all the same.
(umask 077 && cmake --install "$build" --prefix "$work/second/prefix" >/dev/null)
[[ -x $work/local/bin/tolvane-bridge && -x $work/second/prefix/bin/tolvane-bridge ]] || fail "not installed in both prefixes"
modes=$(cd "$work/second" && find . -mindepth 1 \( -type d ! -perm 0755 \) -o \( -type f -path './prefix/bin/*' ! -perm 0755 \) -o \
  \( -type f ! -path './prefix/bin/*' ! -perm 0644 \))
[[ -z $modes ]] || fail "installed under umask 077, these are not 0755 (directories, the program) or 0644: $modes"
for round in "after installs into two prefixes" "after the first prefix's second install"; do
  uninstall
  local_after=$(cd "$work/local" && find . | sort)
  [[ $local_before == "$local_after" ]] || fail "uninstall $round changed the first prefix:
$(diff <(echo "$local_before") <(echo "$local_after"))"
  [[ ! -e $work/second ]] || fail "uninstall $round left the second prefix: $(find "$work/second")"
  cmake --install "$build" --prefix "$work/local" >/dev/null
done
# A list that names a file outside its own prefix is refused whole:
# nothing is removed, not even what lies inside.
lists=("$build"/uninstall-lists/*.txt)
((${#lists[@]} == 1)) || fail "${#lists[@]} uninstall lists for one prefix"
echo outside >"$work/outside"
echo "$work/outside" >>"${lists[0]}"
if cmake --build "$build" --target uninstall >"$work/refused" 2>&1; then fail "a list naming $work/outside was taken"; fi
# CMake wraps an error's lines; the words are read joined again.
refusal=$(tr -s ' \n' ' ' <"$work/refused")
[[ $refusal == *"names $work/outside, which lies outside it; nothing was removed"* ]] ||
  fail "the refusal does not say why: $refusal"
[[ -f $work/outside && -x $work/local/bin/tolvane-bridge ]] || fail "the refused uninstall removed something"
sed -i.bak '$d' "${lists[0]}" && rm "${lists[0]}.bak"
uninstall
local_after=$(cd "$work/local" && find . | sort)
[[ $local_before == "$local_after" ]] || fail "uninstall after a refusal changed the first prefix"
[[ -d $work/packages/_CPack_Packages ]] || fail "no staging tree"
[[ -n $(find "$work/packages/_CPack_Packages" -type f -name tolvane-bridge) ]] || fail "uninstall reached the staging tree"
tgz=$(ls "$work"/packages/*.tar.gz) || fail "no .tar.gz"
deb=$(ls "$work"/packages/*.deb) || fail "no .deb"
# Listings are taken whole first: grep -q would cut the pipe short.
tgz_list=$(tar -tzf "$tgz")
deb_list=$(dpkg-deb -c "$deb")
grep -q "bin/tolvane-bridge$" <<<"$tgz_list" || fail "tarball lacks the binary"
grep -q "./usr/bin/tolvane-bridge$" <<<"$deb_list" || fail "deb lacks the binary"
grep -q "./usr/share/man/man1/tolvane-bridge.1.gz" <<<"$deb_list" || fail "deb lacks the page"
grep -q "./usr/share/doc/tolvane-bridge/copyright" <<<"$deb_list" || fail "deb lacks the copyright file"
grep -q "./usr/share/lintian/overrides/tolvane-bridge$" <<<"$deb_list" || fail "deb lacks its lintian overrides"
if grep -q "lintian" <<<"$tgz_list"; then fail "the tarball holds the Debian package's lintian overrides"; fi
# Every lintian tag but the informational ones fails the test.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian" 2>/dev/null || {
  cat "$work/lintian" >&2
  fail "lintian"
}
[[ $(grep -cE "^[EW]:" "$work/lintian") -eq 0 ]] || { cat "$work/lintian" >&2; fail "lintian tags"; }
# Linked statically: the package depends on nothing.
depends=$(dpkg-deb -f "$deb" Depends)
[[ -z $depends ]] || fail "deb depends on '$depends', though the binary is static"
description=$(file -b "$build/tolvane-bridge")
[[ $description == *"statically linked"* ]] || fail "not static: $description"
