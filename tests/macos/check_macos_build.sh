#!/usr/bin/env bash
# Builds the program for both kinds of Mac (scripts/cross-macos.sh) and
# checks what came out, slice by slice, as a Mac would take it: a Mach-O
# executable of the right architecture for macOS 11 and later whose only
# library is the system's and whose every undefined symbol comes from it,
# the arm64 one with an ad-hoc signature whose page hashes match (Apple
# silicon kills an unsigned or stale one at exec); the universal executable
# holding exactly those two slices, and the tarball holding it. The
# binaries cannot run here.
# Usage: check_macos_build.sh BUILD_DIR PYTHON
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
python=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$root/scripts/cross-macos.sh" "$build/macos" "$build/cross-macos"
nm=$(command -v llvm-nm || command -v llvm-nm-14) || fail "no llvm-nm"
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14) || fail "no llvm-objdump"
for arch in arm64 x86_64; do
  binary="$build/macos/$arch/tolvane-bridge"
  description=$(file -b "$binary")
  [[ $description == "Mach-O 64-bit $arch executable"* ]] || fail "$arch: $description"
  libraries=$("$objdump" --macho --dylibs-used "$binary" | tail -n +2 | awk '{ print $1 }')
  [[ $libraries == /usr/lib/libSystem.B.dylib ]] || fail "$arch links more than the system library: $libraries"
  headers=$("$objdump" --macho --private-headers "$binary")
  grep -qE '^ +minos 11\.0$' <<<"$headers" || fail "$arch: not built for macOS 11.0 and later"
  if [[ $arch == arm64 ]]; then
    "$python" "$root/tests/macos/check_code_signature.py" "$binary" || fail "$arch: code signature"
  fi
  undefined=$("$nm" -m -u "$binary")
  [[ -n $undefined ]] || fail "$arch: no undefined symbols at all"
  foreign=$(grep -v '(from libSystem)$' <<<"$undefined" || true)
  [[ -z $foreign ]] || fail "$arch: symbols from elsewhere than the system library: $foreign"
  # The program's own platform paths are the macOS ones.
  for symbol in __NSGetExecutablePath _uuid_parse _uuid_unparse_upper; do
    grep -qF " external $symbol (from libSystem)" <<<"$undefined" || fail "$arch: does not use $symbol"
  done
  # The bulk UTF-8 validator is linked into each slice.
  defined=$("$nm" -C --defined-only "$binary")
  grep -qF 'simdjson::validate_utf8(char const*, unsigned long)' <<<"$defined" || fail "$arch: no UTF-8 validator linked in"
  echo "$arch: $description; $(wc -l <<<"$undefined" | tr -d ' ') symbols, all from libSystem"
done

lipo=$(command -v llvm-lipo || command -v llvm-lipo-14) || fail "no llvm-lipo"
universal="$build/macos/universal/tolvane-bridge"
slices=$("$lipo" -archs "$universal" | xargs)
[[ $slices == "arm64 x86_64" || $slices == "x86_64 arm64" ]] || fail "universal: slices $slices"
for arch in arm64 x86_64; do
  "$lipo" -thin "$arch" "$universal" -output "$build/macos/universal/$arch"
  cmp -s "$build/macos/universal/$arch" "$build/macos/$arch/tolvane-bridge" || fail "universal: its $arch slice differs"
done
"$python" "$root/tests/macos/check_code_signature.py" "$build/macos/universal/arm64" || fail "universal: arm64 signature"
version=$(sed -n 's/^project(tolvane-bridge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
tarball="$build/macos/tolvane-bridge-$version-macos-universal.tar.gz"
listing=$(tar -tzvf "$tarball")
for entry in bin/tolvane-bridge share/man/man1/tolvane-bridge.1.gz share/tolvane-bridge/schemas/event-record.schema.json \
  share/doc/tolvane-bridge/reading-events.md share/doc/tolvane-bridge/LICENSE; do
  grep -qE " tolvane-bridge-$version/$entry\$" <<<"$listing" || fail "tarball: no $entry"
done
grep -qE '^-rwxr-xr-x .* tolvane-bridge-'"$version"'/bin/tolvane-bridge$' <<<"$listing" || fail "tarball: the program is not 0755"
mkdir -p "$build/macos/unpacked"
tar -xzf "$tarball" -C "$build/macos/unpacked"
cmp -s "$build/macos/unpacked/tolvane-bridge-$version/bin/tolvane-bridge" "$universal" ||
  fail "tarball: its program is not the universal executable"
echo "universal: $slices, each slice as built; $(basename "$tarball"): $(wc -l <<<"$listing" | tr -d ' ') entries"

