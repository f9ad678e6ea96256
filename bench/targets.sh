#!/usr/bin/env bash
# The benchmark check of the test command: what a hook run costs in what
# stands still on a shared machine, held to its targets, against the floor
# (floor.c, which makes the bridge's system calls call for call):
# - the system calls of a recording run (the second run of a session, the
#   2 KB payload) and the floor's: the same sequence (syscall_sequence.py);
# - the recording run's instructions (callgrind, repeatable): at most 150 k;
# - its minor page faults, the median of 21 runs, against the floor's + 4
#   (printed with that target, not gated: it stands at its edge);
# - each 1 MiB payload's instructions per MiB: at most the figure below;
# - the code windows a recording run executes in, printed.
# The time against the floor is printed with the disk it ran on and the
# programs interleaved, never held to a target: it moves with the machine's
# load by more than the program's own changes (bench/README.md).
# Usage: bash bench/targets.sh BRIDGE (a built tolvane-bridge). Exits 77
# (skipped) when valgrind, strace or a static libsodium is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
built=${1:?usage: targets.sh BRIDGE}
# The Python of at least 3.11 the build found (TOLVANE_PYTHON), else python3.
python=${TOLVANE_PYTHON:-python3}
for tool in valgrind strace cc "$python"; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "skipped: $tool is needed (apt-get install $tool)"
    exit 77
  }
done
# Under /tmp whatever TMPDIR says, and by its real path: the figures hold
# for a base this deep with no link on its way (a TMPDIR reached through a
# link, as on a Mac, would add a link and more components to the walk).
work=$(cd "$(mktemp -d /tmp/tolvane-targets.XXXXXX)" && pwd -P)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/built"
cc -O2 -o "$work/built/interleave" "$root/bench/interleave.c"
# Linked as the bridge is: static, relocations resolved at start and then
# made read-only.
if ! cc -O2 -static -Wl,-z,now -Wl,-z,relro -o "$work/built/floor" "$root/bench/floor.c" -lsodium 2>"$work/cc.log"; then
  cat "$work/cc.log"
  echo "skipped: the floor needs a static libsodium (libsodium-dev)"
  exit 77
fi
# Both copied alike into one directory just before they run (how a file
# sits in the page cache moves its start-up, bench/README.md).
cp "$built" "$work/tolvane-bridge"
cp "$work/built/floor" "$work/floor"
bridge=$work/tolvane-bridge
floor=$work/floor

"$python" "$root/bench/payloads.py" "$work"
# The bridge's base directory and the floor's, made alike (private, four
# levels below / like the default under a Mac home is five).
mkdir -m 700 "$work/base" "$work/floor-base"
export TOLVANE_EVENT_DIR="$work/base/events"
# The first run of each makes the session; every run after it records.
"$bridge" hook codex <"$work/recording.json"
"$floor" "$work/floor-base" <"$work/recording.json"

failed=0
# verdict VALUE OPERATOR LIMIT
verdict() {
  if "$python" -c "import sys; sys.exit(0 if $1 $2 $3 else 1)"; then echo "met"; else failed=1; echo "MISSED"; fi
}
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | grep -oE 'refs: +[0-9,]+' |
    grep -oE '[0-9,]+$' | tr -d ,
}

strace -o "$work/bridge.trace" "$bridge" hook codex <"$work/recording.json"
strace -o "$work/floor.trace" "$floor" "$work/floor-base" <"$work/recording.json"
echo "== system calls of a recording run, bridge and floor"
if "$python" "$root/bench/syscall_sequence.py" "$work/bridge.trace" "$work/floor.trace"; then
  echo "the floor makes the bridge's calls: met"
else
  echo "the floor makes the bridge's calls: MISSED (bench/floor.c no longer follows the bridge)"
  failed=1
fi

echo "== targets"
bridge_count=$(instructions "$bridge" hook codex <"$work/recording.json")
floor_count=$(instructions "$floor" "$work/floor-base" <"$work/recording.json")
echo "recording run: $bridge_count instructions (floor $floor_count; at most 150000):" \
  "$(verdict "$bridge_count" '<=' 150000)"
read -r f_ms f_p90 _ f_faults b_ms b_p90 _ b_faults < <("$work/built/interleave" 21 "$work/recording.json" \
  "$floor" "$work/floor-base" -- "$work/recording.json" "$bridge" hook codex)
# Not held yet (bench/README.md): printed with its target, not gated.
fault_note=met
"$python" -c "import sys; sys.exit(0 if $b_faults <= $f_faults + 4 else 1)" || fault_note="not yet (printed, not gated)"
echo "recording run: $b_faults minor page faults, median of 21 (floor $f_faults; target at most the floor's + 4):" \
  "$fault_note"
# Instructions per MiB of each 1 MiB payload: what it costs beyond the 2 KB
# run, per MiB beyond it (the fixed cost of a run, which the environment
# moves, is left out), at most what they were when these targets were set
# (2027-01-05, bench/README.md), rounded up to the next thousand.
declare -A per_mib_limit=([big-string]=3476000 [cjk-big]=4460000 [many-objects]=20300000)
small_size=$(wc -c <"$work/recording.json")
for name in big-string cjk-big many-objects; do
  count=$(instructions "$bridge" hook codex <"$work/$name.json")
  size=$(wc -c <"$work/$name.json")
  per_mib=$(((count - bridge_count) * 1048576 / (size - small_size)))
  echo "1 MiB payload, $name: $per_mib instructions per MiB (at most ${per_mib_limit[$name]}):" \
    "$(verdict "$per_mib" '<=' "${per_mib_limit[$name]}")"
done

# The 64 KiB windows of the executable's code a recording run executes in
# (Linux maps a file's pages in such windows around each fault), from a
# native trace of the run (native_trace.c).
cc -O2 -o "$work/built/native_trace" "$root/bench/native_trace.c"
section_address() { readelf -SW "$bridge" | sed -n "s/.*] $1 *PROGBITS *\([0-9a-f]*\) .*/\1/p"; }
low=$(section_address '\.init')
high=$(printf '%x' $((0x$(section_address '\.fini') + 0x100)))
windows=$("$work/built/native_trace" "$low" "$high" "$work/recording.json" "$bridge" hook codex 2>/dev/null |
  "$python" -c 'import sys; print(len({int(line, 16) // 65536 for line in sys.stdin}))')
total=$(((0x$high - 0x$low) / 65536 + 1))
echo "recording run: its code lies in $windows of the $total 64 KiB windows of the executable's code (printed)"

echo "== time, printed only (never a target)"
read -r f_ms f_p90 _ _ b_ms b_p90 _ _ < <("$work/built/interleave" 300 "$work/recording.json" \
  "$floor" "$work/floor-base" -- "$work/recording.json" "$bridge" hook codex)
disk=$(df -P -T "$work" 2>/dev/null | awk 'NR == 2 { print $1 " (" $2 ")" }')
echo "recording run: $("$python" -c "print(f'{$b_ms / $f_ms:.3f}')") times the floor (bridge $b_ms ms," \
  "floor $f_ms ms, medians of 300 runs interleaved in pairs: bench/floor.c and tolvane-bridge hook codex," \
  "copied into $work on $disk)"
exit $failed
