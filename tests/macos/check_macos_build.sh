#!/usr/bin/env bash
# Builds the program and its tests for both kinds of Mac
# (scripts/cross-macos.sh) against libraries laid out as Homebrew installs
# them, and checks what came out as a Mac would take it. The configure step
# found the libraries through the project's own find logic: Homebrew's
# static archives are what the program links (simdjson's
# libsimdjson_static.a through its CMake package), the tests link
# GoogleTest's. Each slice is a Mach-O executable of the right
# architecture for macOS 11 and later whose only library is the system's
# and whose every undefined symbol comes from it, the arm64 one with an
# ad-hoc signature whose page hashes match (Apple silicon kills an
# unsigned or stale one at exec); each test executable is one too. The
# universal executable holds exactly those two slices, the tarball holds
# it, and the tarball cpack makes on a Mac is laid out as an installation
# prefix. The binaries cannot run here.
# Usage: check_macos_build.sh BUILD_DIR PYTHON
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
python=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$root/scripts/cross-macos.sh" --with-tests "$build/macos" "$build/cross-macos"
nm=$(command -v llvm-nm || command -v llvm-nm-14) || fail "no llvm-nm"
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14) || fail "no llvm-objdump"
version=$(sed -n 's/^project(tolvane-bridge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
for arch in arm64 x86_64; do
  case $arch in
    arm64) brew=$build/cross-macos/$arch/mac/opt/homebrew ;;
    x86_64) brew=$build/cross-macos/$arch/mac/usr/local ;;
  esac
  project=$build/cross-macos/$arch/project
  # The prefix is what a Mac's Homebrew holds: simdjson's archive only
  # under its Homebrew name, beside its shared library and CMake package.
  for file in lib/libsimdjson_static.a lib/libsimdjson.dylib lib/cmake/simdjson/simdjson_staticTargets.cmake \
    lib/libsodium.a lib/libsodium.dylib lib/libutf8proc.a lib/libutf8proc.dylib lib/libgtest.a \
    lib/cmake/GTest/GTestConfig.cmake share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake; do
    [[ -e $brew/$file ]] || fail "$arch: the Homebrew prefix lacks $file"
  done
  [[ ! -e $brew/lib/libsimdjson.a ]] || fail "$arch: the Homebrew prefix has a libsimdjson.a, which Homebrew does not install"
  # What configure found is what links: Homebrew's static archives, found
  # through its prefix and simdjson's CMake package.
  link=$(<"$project/CMakeFiles/tolvane-bridge.dir/link.txt")
  for archive in libsodium.a libutf8proc.a libsimdjson_static.a; do
    [[ $link == *" $brew/lib/$archive"* ]] || fail "$arch: the program does not link Homebrew's $archive: $link"
  done
  [[ $link != *libtolvane_simdjson.a* && ! -e $project/CMakeFiles/tolvane_simdjson.dir ]] ||
    fail "$arch: simdjson was built from a source tree, not taken from Homebrew"
  # Every test executable was linked for this Mac, against Homebrew's GoogleTest.
  tests=0
  for executable in "$project"/tests/*_tests "$project/tests/stuck_write"; do
    [[ -f $executable ]] || fail "$arch: no test executable at $executable"
    description=$(file -b "$executable")
    [[ $description == "Mach-O 64-bit $arch executable"* ]] || fail "$arch: $(basename "$executable"): $description"
    libraries=$("$objdump" --macho --dylibs-used "$executable" | tail -n +2 | awk '{ print $1 }')
    [[ $libraries == /usr/lib/libSystem.B.dylib ]] || fail "$arch: $(basename "$executable") links $libraries"
    tests=$((tests + 1))
  done
  test_link=$(<"$project/tests/CMakeFiles/process_tests.dir/link.txt")
  [[ $test_link == *" $brew/lib/libgtest.a"* ]] || fail "$arch: the tests do not link Homebrew's libgtest.a: $test_link"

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
  echo "$arch: $description; $(wc -l <<<"$undefined" | tr -d ' ') symbols, all from libSystem;" \
    "Homebrew's static archives linked; $tests test executables linked"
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

# The tarball cpack makes on a Mac: laid out as an installation prefix too
# (not stripped here: the Linux machine's strip cannot read Mach-O).
rm -rf "$build/macos/cpack"
cpack --config "$build/cross-macos/arm64/project/CPackConfig.cmake" -G TGZ -D CPACK_STRIP_FILES=OFF \
  -B "$build/macos/cpack" >/dev/null
cpack_listing=$(tar -tzf "$build/macos/cpack/tolvane-bridge-$version-Darwin.tar.gz")
for entry in bin/tolvane-bridge share/man/man1/tolvane-bridge.1.gz share/doc/tolvane-bridge/LICENSE; do
  grep -qxF "tolvane-bridge-$version-Darwin/$entry" <<<"$cpack_listing" || fail "cpack's tarball: no $entry: $cpack_listing"
done
echo "cpack on a Mac: tolvane-bridge-$version-Darwin.tar.gz laid out as an installation prefix"
