#!/usr/bin/env bash
# Every command line of the README's code blocks, pasted as a Mac user
# pastes it: into an interactive zsh with no start-up files and its default
# options (zsh -f -i), where `#` starts no comment (interactivecomments is
# off), so a trailing comment is passed on as arguments, and a ( or [ in it
# is a glob. Every command a line names, the shell's builtins included, is
# a stub on PATH that records its arguments, so nothing real runs: the
# line is run again with a stub for each command zsh did not find until it
# finds them all. A line fails when a stub receives an argument starting
# with `#`, when zsh reports anything itself ("no matches found", "command
# not found" for a name no stub can stand for, a parse error, a bad
# pattern), or when it runs no command at all.
#
# Which lines are commands: in a fenced block marked `sh`, every line; in
# one marked `console`, the lines after a "$ " prompt; one marked `text`
# (output, a synopsis) holds none, and a fence without one of these marks
# fails the check. An indented block is taken as `console` when a line of
# it starts with "$ ", else as `sh`. A line ending in a backslash goes on on
# the next.
# Usage: check_readme_commands.sh README
set -euo pipefail
readme=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
zsh=$(command -v zsh) || fail "no zsh (Debian's zsh: bash scripts/install-deps.sh demo)"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
[[ $work != *"'"* ]] || fail "a temporary directory with a ' in its name: $work"

# The command lines, as "LINE<TAB>COMMAND", and the number of blocks.
commands=()
blocks=0
kind=''     # of the block being read: sh, console, text, or '' outside one
fence=-1    # the fence's indentation, -1 in an indented block
pending=''  # a command continued on the next line
start=0
number=0
previous_blank=1
take() {
  local line=$1
  if [[ $kind == console ]]; then
    if [[ -z $pending ]]; then
      [[ $line == '$ '* ]] || return 0
      line=${line#'$ '}
    fi
  fi
  [[ -n $pending || $line == *[![:space:]]* ]] || return 0
  [[ -n $pending ]] || start=$number
  if [[ $line == *\\ ]]; then
    pending+="${line%\\} "
    return 0
  fi
  commands+=("$start"$'\t'"$pending$line")
  pending=''
}
lines=()
while IFS= read -r line || [[ -n $line ]]; do lines+=("$line"); done <"$readme"
for ((i = 0; i < ${#lines[@]}; i++)); do
  line=${lines[i]}
  number=$((i + 1))
  if [[ -n $kind && $fence -ge 0 ]]; then
    # In a fenced block: until its closing fence.
    if [[ $line =~ ^\ *\`\`\`[[:space:]]*$ ]]; then
      kind=''
      continue
    fi
    [[ $kind == text ]] && continue
    stripped=$line
    for ((s = 0; s < fence; s++)); do stripped=${stripped# }; done
    take "$stripped"
    continue
  fi
  if [[ -n $kind ]]; then
    # In an indented block: it goes on while lines are indented or blank.
    if [[ $line =~ ^(\ {4}|$'\t') || $line != *[![:space:]]* ]]; then
      take "$(sed 's/^[[:space:]]*//' <<<"$line")"
      continue
    fi
    kind=''
  fi
  if [[ $line =~ ^(\ *)\`\`\`(.*)$ ]]; then
    fence=${#BASH_REMATCH[1]}
    info=$(xargs <<<"${BASH_REMATCH[2]}")
    case $info in
      sh | console | text) kind=$info ;;
      *) fail "$readme:$number: a code block marked '$info': mark it sh (commands), console (commands after \"\$ \") or text" ;;
    esac
    blocks=$((blocks + 1))
    continue
  fi
  if ((previous_blank)) && [[ $line =~ ^(\ {4}|$'\t') ]]; then
    # An indented block: console if any of its lines has a prompt.
    fence=-1 kind=sh
    for ((j = i; j < ${#lines[@]}; j++)); do
      [[ ${lines[j]} =~ ^(\ {4}|$'\t') || ${lines[j]} != *[![:space:]]* ]] || break
      [[ ${lines[j]} =~ ^[[:space:]]*\$\  ]] && kind=console
    done
    blocks=$((blocks + 1))
    take "$(sed 's/^[[:space:]]*//' <<<"$line")"
    continue
  fi
  [[ $line == *[![:space:]]* ]] && previous_blank=0 || previous_blank=1
done
[[ -z $pending ]] || fail "$readme:$start: a command line ends in a backslash at the end of its block"
((${#commands[@]} > 0)) || fail "no command line found in $readme: the search itself is broken"

escape=$(printf '\033')
# Runs one line in zsh -f -i with PATH holding only the stubs; stderr, with
# the prompts' terminal codes and carriage returns taken out, to $run/err.
paste_line() {
  local run=$1 command=$2
  : >"$run/calls"
  # The prompts are emptied and the builtins disabled first, then the line.
  printf '%s\n' "PS1='' PS2=''; disable -m '*'" "$command" |
    (cd "$run/work" && env -i HOME="$run/home" PATH="$run/stubs" "$zsh" -f -i >/dev/null 2>"$run/raw") || true
  # (tr and a literal escape character: a Mac's sed knows neither \r nor \x1b.)
  tr '\r' '\n' <"$run/raw" | sed "s/$escape\[[0-9;]*[A-Za-z]//g" | grep -o 'zsh: .*' >"$run/err" || true
}
stub() {
  local run=$1 name=$2
  printf '#!/bin/sh\n{ printf "call %%s\\n" "${0##*/}"; for argument do printf "argument %%s\\n" "$argument"; done; } >>%s\n' \
    "'$run/calls'" >"$run/stubs/$name"
  chmod 0755 "$run/stubs/$name"
}

failures=()
ran=0
for entry in "${commands[@]}"; do
  at=${entry%%$'\t'*}
  command=${entry#*$'\t'}
  run="$work/$at"
  mkdir -p "$run/stubs" "$run/home" "$run/work"
  for ((round = 0; round < 20; round++)); do
    paste_line "$run" "$command"
    new=0
    while IFS= read -r name; do
      # A name no program can have stays missing, and fails below.
      [[ $name =~ ^[A-Za-z0-9_][A-Za-z0-9_.+-]*$ && ! -e $run/stubs/$name ]] || continue
      stub "$run" "$name"
      new=1
    done < <(sed -n 's/^zsh: command not found: //p' "$run/err")
    ((new)) || break
  done
  problems=()
  while IFS= read -r message; do problems+=("$message"); done <"$run/err"
  while IFS= read -r call; do
    problems+=("'${call%%$'\t'*}' was given '${call#*$'\t'}' (a comment passed on as arguments: put it in the prose)")
  done < <(awk '/^call / { name = substr($0, 6) } /^argument #/ { print name "\t" substr($0, 10) }' "$run/calls")
  grep -q '^call ' "$run/calls" || problems+=("no command ran")
  if ((${#problems[@]} > 0)); then
    failures+=("$readme:$at: $command")
    for problem in "${problems[@]}"; do failures+=("    $problem"); done
  fi
  ran=$((ran + 1))
done
if ((${#failures[@]} > 0)); then
  printf '%s\n' "${failures[@]}" >&2
  fail "command lines of $readme that fail when pasted into zsh -f -i (no # after a command in a code block)"
fi
echo "readme commands: $ran command lines of $blocks code blocks, each pasted into zsh -f -i: no # passed on, no zsh error"
