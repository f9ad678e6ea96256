#!/usr/bin/env bash
# The Homebrew formula (packaging/homebrew/tolvane-bridge.rb), as a tap
# would get it from scripts/homebrew-formula.sh (with GNU tar, and the
# same archive's contents with the Mac's bsdtar): the filled-in formula is
# well-formed Ruby, its sha256 is its archive's (a wrong one is refused),
# its build steps build and install the program from that archive alone,
# its `test do` passes (one hook run, one event), and it depends, for the
# build only, on exactly the formulae the Mac set-up installs for the
# program (scripts/install-deps.sh). The formula runs in a small stand-in
# for Homebrew (homebrew_shim.rb), with simdjson installed as its formula
# installs it (shared and static libraries, CMake package) and handed to
# CMake as Homebrew hands a formula its dependencies (CMAKE_PREFIX_PATH);
# the other libraries are Debian's.
# Usage: check_homebrew_formula.sh SOURCE_DIR
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-formula.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ruby >/dev/null 2>&1 || fail "no ruby (Debian's ruby: bash scripts/install-deps.sh test)"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(getconf _NPROCESSORS_ONLN)}
((jobs > 8)) && jobs=8

ruby -c "$root/packaging/homebrew/tolvane-bridge.rb" >/dev/null || fail "the formula is not well-formed Ruby"
bash "$root/scripts/homebrew-formula.sh" https://tolvane-bridge.invalid "file://$work/out/tolvane-bridge.tar.gz" \
  "$work/out" >/dev/null
version=$(bash "$root/scripts/version.sh")
mv "$work/out/tolvane-bridge-$version.tar.gz" "$work/out/tolvane-bridge.tar.gz"
formula="$work/out/tolvane-bridge.rb"

# A maintainer on a Mac makes it with the Mac's tar: bsdtar gives the same
# entries, in the same order, with the same modes and contents, root's and
# dated 1970, and the same bytes each time.
bsdtar=$(command -v bsdtar) || fail "no bsdtar, the Mac's tar (Debian's libarchive-tools: bash scripts/install-deps.sh test)"
mkdir -p "$work/mac-tar"
ln -s "$bsdtar" "$work/mac-tar/tar"
for run in 1 2; do
  PATH="$work/mac-tar:$PATH" bash "$root/scripts/homebrew-formula.sh" https://tolvane-bridge.invalid \
    "file://$work/out/tolvane-bridge.tar.gz" "$work/mac-$run" >/dev/null
done
cmp -s "$work/mac-1/tolvane-bridge-$version.tar.gz" "$work/mac-2/tolvane-bridge-$version.tar.gz" ||
  fail "bsdtar made two different archives of the same files"
listing() { TZ=UTC tar --numeric-owner -tvzf "$1"; }
[[ $(listing "$work/mac-1/tolvane-bridge-$version.tar.gz") == "$(listing "$work/out/tolvane-bridge.tar.gz")" ]] ||
  fail "bsdtar's archive lists otherwise than GNU tar's: $(diff <(listing "$work/mac-1/tolvane-bridge-$version.tar.gz") \
    <(listing "$work/out/tolvane-bridge.tar.gz") | head -5)"
entry='^-rw[-x]r-[-x]r-[-x] 0/0 +[0-9]+ 1970-01-01 00:00 tolvane-bridge-[0-9.]+/'
others=$(listing "$work/out/tolvane-bridge.tar.gz" | grep -Ev "$entry" || true)
[[ -z $others ]] || fail "entries that are not root's files of 1970: $(head -3 <<<"$others")"
mkdir -p "$work/unpacked-gnu" "$work/unpacked-mac"
tar -xzf "$work/out/tolvane-bridge.tar.gz" -C "$work/unpacked-gnu"
tar -xzf "$work/mac-1/tolvane-bridge-$version.tar.gz" -C "$work/unpacked-mac"
diff -r "$work/unpacked-gnu" "$work/unpacked-mac" >/dev/null || fail "bsdtar's archive holds other contents than GNU tar's"

grep -q '@[A-Z0-9]*@' "$formula" && fail "fields left unfilled: $(grep '@[A-Z0-9]*@' "$formula")"
ruby -c "$formula" >/dev/null || fail "the filled-in formula is not well-formed Ruby"

# A wrong sha256 is refused before anything is built.
sed 's/sha256 "[0-9a-f]*"/sha256 "'"$(printf '0%.0s' {1..64})"'"/' "$formula" >"$work/wrong.rb"
if ruby "$root/tests/install/homebrew_shim.rb" "$work/wrong.rb" "$work/wrong" >"$work/wrong.log" 2>&1; then
  fail "a formula whose sha256 is not its archive's was installed"
fi
grep -q "sha256 mismatch" "$work/wrong.log" || fail "the wrong sha256: $(<"$work/wrong.log")"

# simdjson as its formula installs it (Debian's source, given that
# formula's option by scripts/simdjson-static-library.patch).
simdjson_version=$(dpkg-parsechangelog -l "$root/.cache/sources/simdjson/debian/changelog" -S Version |
  sed 's/^[0-9]*://; s/-[^-]*$//')
simdjson_keg="$work/homebrew/Cellar/simdjson/$simdjson_version"
cp -a "$root/.cache/sources/simdjson" "$work/simdjson"
patch -s -d "$work/simdjson" -p1 <"$root/scripts/simdjson-static-library.patch"
cmake -S "$work/simdjson" -B "$work/simdjson/build" -DBUILD_SHARED_LIBS=ON -DSIMDJSON_BUILD_STATIC_LIB=ON \
  -DCMAKE_INSTALL_PREFIX="$simdjson_keg" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_BUILD_TYPE=Release -Wno-dev \
  -DBUILD_TESTING=OFF >"$work/simdjson.log" 2>&1 || { cat "$work/simdjson.log" >&2; fail "simdjson's configure"; }
cmake --build "$work/simdjson/build" -j"$jobs" >>"$work/simdjson.log" 2>&1 || { tail -30 "$work/simdjson.log" >&2; fail "simdjson's build"; }
cmake --install "$work/simdjson/build" >>"$work/simdjson.log" 2>&1 || fail "simdjson's install"

CMAKE_PREFIX_PATH=$simdjson_keg CMAKE_BUILD_PARALLEL_LEVEL=$jobs \
  ruby "$root/tests/install/homebrew_shim.rb" "$formula" "$work/brew" >"$work/brew.log" 2>&1 ||
  { tail -40 "$work/brew.log" >&2; fail "the formula's install or test"; }
# The package's directory, as CMake found it, lies in the keg: compared
# resolved, since CMake prints paths with links resolved (a Mac's TMPDIR is
# reached through /var -> private/var) and TMPDIR may end in a slash.
package=$(sed -n 's/^-- simdjson: simdjson::simdjson_static from //p' "$work/brew.log")
[[ -n $package && -d $package && $(cd "$package" && pwd -P)/ == "$(cd "$simdjson_keg" && pwd -P)/"* ]] ||
  fail "the build did not take simdjson from its Homebrew-shaped CMake package in $simdjson_keg (it took: ${package:-none})"
keg=$(sed -n 's/^keg //p' "$work/brew.log")
[[ -x $keg/bin/tolvane-bridge && -f $keg/share/man/man1/tolvane-bridge.1.gz ]] || fail "the keg lacks the program or its page"

# The build dependencies are the Mac set-up's formulae for the program: all
# of them (but the demo's Python), each for the build only.
expected=$(sed -n 's/^  formulae=(\(.*\))$/\1/p' "$root/scripts/install-deps.sh" | tr ' ' '\n' | sed '/^python@/d' |
  sed 's/^/dependency /; s/$/ build/' | sort)
[[ -n $expected ]] || fail "no formulae found in scripts/install-deps.sh"
actual=$(sed -n '/^dependency /p' "$work/brew.log" | sort)
[[ $actual == "$expected" ]] || fail "the formula depends on
$actual
but the Mac set-up installs
$expected"
echo "homebrew formula: sha256 filled in and checked; built, installed and tested from its archive;" \
  "for the build: $(awk '{ printf "%s%s", sep, $2; sep = " " }' <<<"$actual")"
