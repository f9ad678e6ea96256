#!/usr/bin/env bash
# Builds the program for both kinds of Mac (scripts/cross-macos.sh) and
# checks what came out: a Mach-O executable of the right architecture
# whose only library is the system's, and whose every undefined symbol
# comes from it. The binaries cannot run here.
# Usage: check_macos_build.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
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
  undefined=$("$nm" -m -u "$binary")
  [[ -n $undefined ]] || fail "$arch: no undefined symbols at all"
  foreign=$(grep -v '(from libSystem)$' <<<"$undefined" || true)
  [[ -z $foreign ]] || fail "$arch: symbols from elsewhere than the system library: $foreign"
  # The program's own platform paths are the macOS ones.
  for symbol in __NSGetExecutablePath _uuid_parse _uuid_unparse_upper '_realpath$DARWIN_EXTSN'; do
    grep -qF " external $symbol (from libSystem)" <<<"$undefined" || fail "$arch: does not use $symbol"
  done
  # The bulk UTF-8 validator is linked into each slice.
  defined=$("$nm" -C --defined-only "$binary")
  grep -qF 'simdjson::validate_utf8(char const*, unsigned long)' <<<"$defined" || fail "$arch: no UTF-8 validator linked in"
  echo "$arch: $description; $(wc -l <<<"$undefined" | tr -d ' ') symbols, all from libSystem"
done
