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
# unsigned or stale one at exec); each test executable is one too. So is
# the arm64 build for macOS 13.0, a native build's target. Each holds
# walked directories with O_SEARCH where the running macOS has it: the
# 11.0 slices' instructions ask the system whether it is macOS 13.0 or
# later before each such open and choose between O_SEARCH and reading by
# the answer (and pass O_SEARCH nowhere else), the 13.0 build's pass
# O_SEARCH without asking. The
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
version=$(bash "$root/scripts/version.sh")
# How the walk holds a directory, as the code passes it: O_DIRECTORY
# (0x100000) alone or with O_NOFOLLOW and O_CLOEXEC (0x1100100), and with
# O_SEARCH's O_EXEC (0x40000000) too (0x40100000, 0x41100100). The
# disassembler writes an immediate on x86_64 in decimal with "imm = 0x...",
# on arm64 in decimal, or its high half for a movk (0x10, 0x110, 0x4010,
# 0x4110).
for_reading='imm = 0x1?100[01]00$|#1048576$|#272, lsl #16$'
search_only='imm = 0x4[01]100[01]00$|#1074790400$|#16400, lsl #16$|#16656, lsl #16$'
# Reads a slice's disassembly and prints three counts: the calls that ask
# whether the running macOS is 13.0 or later (__isPlatformVersionAtLeast,
# what __builtin_available compiles to, given platform 1, macOS, and major
# version 13 in the ten instructions before the call); how many of them
# choose, in the ten instructions after it, between a search-only hold and
# one for reading; and the search-only holds found outside ten instructions
# either side of such a call. The choice is the compiler's: on arm64 a csel
# between the two immediates, on x86_64 the answer shifted into O_EXEC's
# bit (30) and or-ed with O_DIRECTORY and the other flags.
walk_choice() {
  local arch=$1 platform major exec_bit select
  case $arch in
    arm64) platform='\tmov\tw0, #1$' major='\tmov\tw1, #13$' exec_bit=$search_only select='\tcsel\t' ;;
    x86_64) platform='\tmovl\t[$]1, %edi$' major='\tmovl\t[$]13, %esi$' exec_bit='\tshll\t[$]30, %' select='\torl\t[$]' ;;
  esac
  awk -v platform="$platform" -v major="$major" -v exec_bit="$exec_bit" -v select="$select" \
    -v search="$search_only" -v reading="$for_reading" '
    FNR == 1 { pass++ }
    pass == 1 {
      text[FNR] = $0
      if ($0 ~ /<___isPlatformVersionAtLeast>$/) {
        asked_platform = asked_major = 0
        for (i = FNR - 10; i < FNR; i++) {
          if (text[i] ~ platform) asked_platform = 1
          if (text[i] ~ major) asked_major = 1
        }
        if (asked_platform && asked_major) { check[FNR] = 1; checks++ }
      }
      next
    }
    check[FNR] {
      saw_exec = saw_reading = saw_select = 0
      for (i = FNR + 1; i <= FNR + 10; i++) {
        if (text[i] ~ exec_bit) saw_exec = 1
        if (text[i] ~ reading) saw_reading = 1
        if (text[i] ~ select) saw_select = 1
      }
      if (saw_exec && saw_reading && saw_select) chosen++
    }
    $0 ~ search {
      near = 0
      for (i = FNR - 10; i <= FNR + 10; i++) if (check[i]) near = 1
      if (!near) unasked++
    }
    END { print checks + 0, chosen + 0, unasked + 0 }
  ' "$2" "$2"
}
# The universal release's two slices, for macOS 11.0, and arm64 for 13.0,
# as a native build targets a Mac of today (scripts/cross-macos.sh).
for build_of in "arm64 11.0" "x86_64 11.0" "arm64 13.0"; do
  read -r arch macos <<<"$build_of"
  case $arch in
    arm64) brew=$build/cross-macos/$arch/mac/opt/homebrew ;;
    x86_64) brew=$build/cross-macos/$arch/mac/usr/local ;;
  esac
  suffix=
  [[ $macos == 11.0 ]] || suffix=-macos$macos
  project=$build/cross-macos/$arch/project$suffix
  what="$arch, macOS $macos"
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
    [[ $link == *" $brew/lib/$archive"* ]] || fail "$what: the program does not link Homebrew's $archive: $link"
  done
  [[ $link != *libtolvane_simdjson.a* && ! -e $project/CMakeFiles/tolvane_simdjson.dir ]] ||
    fail "$what: simdjson was built from a source tree, not taken from Homebrew"
  # Every test executable was linked for this Mac, against Homebrew's GoogleTest.
  tests=0
  for executable in "$project"/tests/*_tests "$project/tests/stuck_write"; do
    [[ -f $executable ]] || fail "$what: no test executable at $executable"
    description=$(file -b "$executable")
    [[ $description == "Mach-O 64-bit $arch executable"* ]] || fail "$what: $(basename "$executable"): $description"
    libraries=$("$objdump" --macho --dylibs-used "$executable" | tail -n +2 | awk '{ print $1 }')
    [[ $libraries == /usr/lib/libSystem.B.dylib ]] || fail "$what: $(basename "$executable") links $libraries"
    headers=$("$objdump" --macho --private-headers "$executable")
    grep -qE "^ +minos ${macos//./\\.}$" <<<"$headers" ||
      fail "$what: $(basename "$executable") is not built for macOS $macos and later"
    tests=$((tests + 1))
  done
  test_link=$(<"$project/tests/CMakeFiles/process_tests.dir/link.txt")
  [[ $test_link == *" $brew/lib/libgtest.a"* ]] || fail "$what: the tests do not link Homebrew's libgtest.a: $test_link"

  binary="$build/macos/$arch$suffix/tolvane-bridge"
  description=$(file -b "$binary")
  [[ $description == "Mach-O 64-bit $arch executable"* ]] || fail "$what: $description"
  libraries=$("$objdump" --macho --dylibs-used "$binary" | tail -n +2 | awk '{ print $1 }')
  [[ $libraries == /usr/lib/libSystem.B.dylib ]] || fail "$what links more than the system library: $libraries"
  headers=$("$objdump" --macho --private-headers "$binary")
  grep -qE "^ +minos ${macos//./\\.}$" <<<"$headers" || fail "$what: not built for macOS $macos and later"
  if [[ $arch == arm64 ]]; then
    "$python" "$root/tests/macos/check_code_signature.py" "$binary" || fail "$what: code signature"
  fi
  undefined=$("$nm" -m -u "$binary")
  [[ -n $undefined ]] || fail "$what: no undefined symbols at all"
  foreign=$(grep -v '(from libSystem)$' <<<"$undefined" || true)
  [[ -z $foreign ]] || fail "$what: symbols from elsewhere than the system library: $foreign"
  # The program's own platform paths are the macOS ones.
  for symbol in __NSGetExecutablePath _uuid_parse _uuid_unparse_upper; do
    grep -qF " external $symbol (from libSystem)" <<<"$undefined" || fail "$what: does not use $symbol"
  done
  # The bulk UTF-8 validator is linked into each slice.
  defined=$("$nm" -C --defined-only "$binary")
  grep -qF 'simdjson::validate_utf8(char const*, unsigned long)' <<<"$defined" || fail "$what: no UTF-8 validator linked in"
  # The walk holds directories for search only on macOS 13 and later
  # (O_SEARCH), and for reading before, where the kernel lacks the flag.
  code="$build/macos/$arch$suffix/tolvane-bridge.s"
  "$objdump" -d --no-show-raw-insn "$binary" >"$code"
  held=$(grep -cE "$search_only" "$code" || true)
  counts=$(walk_choice "$arch" "$code")
  read -r checks chosen unasked <<<"$counts"
  if [[ $macos == 11.0 ]]; then
    grep -qF " external __availability_version_check (from libSystem)" <<<"$undefined" ||
      fail "$what: does not ask the system for its version (_availability_version_check)"
    ((checks > 0)) || fail "$what: never asks whether the running macOS is 13.0 or later"
    ((chosen == checks)) ||
      fail "$what: $((checks - chosen)) of its $checks questions for macOS 13.0 choose no hold for the walk"
    ((unasked == 0)) || fail "$what: O_SEARCH is passed without asking ($unasked places), which macOS 11 and 12 do not know"
    reading=$(grep -cE "$for_reading" "$code" || true)
    ((reading > 0)) || fail "$what: no directory opened for reading found in its instructions (is the search broken?)"
    holds="directories held with O_SEARCH on macOS 13 and later, else for reading ($chosen places ask)"
  else
    ((held > 0)) || fail "$what: the walk does not hold directories with O_SEARCH"
    ((checks == 0)) || fail "$what: asks $checks times whether it runs on macOS 13.0, which its target guarantees"
    holds="directories held with O_SEARCH ($held places)"
  fi
  echo "$what: $description; $(wc -l <<<"$undefined" | tr -d ' ') symbols, all from libSystem;" \
    "Homebrew's static archives linked; $tests test executables linked; $holds"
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
