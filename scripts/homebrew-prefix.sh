#!/usr/bin/env bash
# Builds, for one Mac architecture, the libraries a Mac takes from Homebrew,
# laid out as Homebrew lays them out, so that the project's own find logic
# can be tried against them here. Each library is built from Debian's
# source package with the build steps and options of its Homebrew formula
# (homebrew-core, as read for this script), installed into a keg,
# PREFIX/Cellar/NAME/VERSION, whose files are then linked into PREFIX and
# PREFIX/opt/NAME, as `brew link` does:
#   libsodium      ./configure --disable-debug --disable-dependency-tracking;
#                  make install (static and shared library, no CMake package)
#   utf8proc       make install prefix=KEG (static and shared library)
#   simdjson       cmake -DBUILD_SHARED_LIBS=ON -DSIMDJSON_BUILD_STATIC_LIB=ON:
#                  libsimdjson.dylib, libsimdjson_static.a and a CMake package
#                  exporting simdjson::simdjson and simdjson::simdjson_static
#                  (Debian's 3.0.1 gets that option from
#                  scripts/simdjson-static-library.patch)
#   nlohmann-json  cmake -DJSON_BuildTests=OFF -DJSON_MultipleHeaders=ON
#   googletest     cmake -DCMAKE_CXX_STANDARD=17 -DCMAKE_POSITION_INDEPENDENT_CODE=ON
#                  (static libraries and the GTest CMake package), and its
#                  sources under include/ as the formula copies them
# with Homebrew's standard CMake arguments, and the libtool archives (.la)
# removed as Homebrew's cleaner removes them. What the formulae run but
# cannot run here (libsodium's `make check`) is left out.
#
# Usage: homebrew-prefix.sh ARCH TOOLS SOURCES PREFIX WORK
#   ARCH     arm64 or x86_64
#   TOOLS    the cross compiler's wrappers (cc, c++, ar, ranlib)
#   SOURCES  Debian's source packages, unpacked (scripts/debian-source.sh):
#            libsodium utf8proc simdjson nlohmann-json3 googletest
#   PREFIX   Homebrew's prefix inside the Mac's file system the cross build
#            sees (ROOT/opt/homebrew on arm64, ROOT/usr/local on x86_64)
#   WORK     a directory for the builds
# Environment: TOLVANE_CROSS_ROOT, the Mac's file system (cmake/macos-cross.cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 5 ]] || { echo "usage: homebrew-prefix.sh ARCH TOOLS SOURCES PREFIX WORK" >&2; exit 64; }
arch=$1 tools=$2 sources=$3 prefix=$4 work=$5
case $arch in
  arm64) host=aarch64-apple-darwin ;;
  x86_64) host=x86_64-apple-darwin ;;
  *) echo "homebrew-prefix: no such architecture: $arch" >&2; exit 64 ;;
esac
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(getconf _NPROCESSORS_ONLN)}
((jobs > 8)) && jobs=8
nm=$(command -v llvm-nm || command -v llvm-nm-14) || { echo "homebrew-prefix: no llvm-nm (Debian's llvm)" >&2; exit 1; }
export TOLVANE_CROSS_ARCH=$arch TOLVANE_CROSS_TOOLS=$tools

# The upstream version of a Debian source package: no epoch, no revision.
version_of() { dpkg-parsechangelog -l "$sources/$1/debian/changelog" -S Version | sed 's/^[0-9]*://; s/-[^-]*$//'; }
# What Homebrew passes every CMake build (std_cmake_args), for the cross compiler.
std_cmake_args() {
  echo "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/macos-cross.cmake" "-DCMAKE_INSTALL_PREFIX=$1" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_FRAMEWORK=LAST -Wno-dev -DBUILD_TESTING=OFF
}
# A fresh copy of a source package to build in: the cache stays as Debian shipped it.
fresh_copy() {
  rm -rf "$work/$1"
  cp -a "$sources/$2" "$work/$1"
}
# Links a keg's files into the prefix, as `brew link` does (relative links,
# real directories), and the keg itself as opt/NAME.
brew_link() {
  local name=$1 keg=$2 file
  find "$keg" -name '*.la' -delete
  while IFS= read -r -d '' file; do
    file=${file#"$keg"/}
    mkdir -p "$prefix/$(dirname "$file")"
    ln -sfnr "$keg/$file" "$prefix/$file"
  done < <(find "$keg" \( -type f -o -type l \) -print0)
  mkdir -p "$prefix/opt"
  ln -sfnr "$keg" "$prefix/opt/$name"
}
mkdir -p "$work" "$prefix"

keg=$prefix/Cellar/libsodium/$(version_of libsodium)
fresh_copy libsodium libsodium
[[ -x $work/libsodium/configure ]] || (cd "$work/libsodium" && ./autogen.sh -s)
mkdir -p "$work/libsodium/build"
(cd "$work/libsodium/build" && ../configure --host="$host" --disable-debug --disable-dependency-tracking --prefix="$keg" \
  CC="$tools/cc" AR="$tools/ar" RANLIB="$tools/ranlib" NM="$nm" && make -j"$jobs" && make install)
brew_link libsodium "$keg"

keg=$prefix/Cellar/utf8proc/$(version_of utf8proc)
fresh_copy utf8proc utf8proc
# OS names the system the Makefile builds for (it would ask uname).
make -C "$work/utf8proc" -j"$jobs" install prefix="$keg" OS=Darwin CC="$tools/cc" AR="$tools/ar"
brew_link utf8proc "$keg"

keg=$prefix/Cellar/simdjson/$(version_of simdjson)
fresh_copy simdjson simdjson
patch -d "$work/simdjson" -p1 <"$root/scripts/simdjson-static-library.patch"
# shellcheck disable=SC2046 # the standard arguments are words
cmake -S "$work/simdjson" -B "$work/simdjson/build" -DBUILD_SHARED_LIBS=ON -DSIMDJSON_BUILD_STATIC_LIB=ON \
  $(std_cmake_args "$keg")
cmake --build "$work/simdjson/build" -j"$jobs"
cmake --install "$work/simdjson/build"
brew_link simdjson "$keg"

keg=$prefix/Cellar/nlohmann-json/$(version_of nlohmann-json3)
# shellcheck disable=SC2046
cmake -S "$sources/nlohmann-json3" -B "$work/nlohmann-json/build" -DJSON_BuildTests=OFF -DJSON_MultipleHeaders=ON \
  $(std_cmake_args "$keg")
cmake --build "$work/nlohmann-json/build" -j"$jobs"
cmake --install "$work/nlohmann-json/build"
brew_link nlohmann-json "$keg"

keg=$prefix/Cellar/googletest/$(version_of googletest)
# shellcheck disable=SC2046
cmake -S "$sources/googletest" -B "$work/googletest/build" -DCMAKE_CXX_STANDARD=17 \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON $(std_cmake_args "$keg")
cmake --build "$work/googletest/build" -j"$jobs"
cmake --install "$work/googletest/build"
for part in googlemock googletest; do
  mkdir -p "$keg/include/$part/$part/src"
  cp "$sources/googletest/$part/src/"* "$keg/include/$part/$part/src/"
done
brew_link googletest "$keg"
