#!/usr/bin/env bash
# Installs what a command of the README needs, and only what is missing.
# Usage: install-deps.sh demo|test
#   demo: build tools, the four libraries, zsh and python3 (about ten
#         packages on a minimal Debian);
#   test: the demo's set and what the tests need: GoogleTest, clang and its
#         tooling (sanitizers, fuzzing, clang-tidy), file, man-db and lintian
#         for the package, Node.js with npm for the real agents, and
#         Python's jsonschema.
# Safe to run again; needs root (or sudo) when something is missing.
set -euo pipefail
set_name=${1:-test}

demo_packages=(
  cmake g++ make pkg-config
  nlohmann-json3-dev libsodium-dev libutf8proc-dev uuid-dev
  zsh python3
)
test_packages=(
  libgtest-dev
  python3-jsonschema
  clang clang-tidy libclang-rt-14-dev
  file man-db groff-base dpkg-dev lintian
)
case $set_name in
  demo) packages=("${demo_packages[@]}") ;;
  test) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh demo|test" >&2
    exit 64
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# The peer tests install the real agents with npm. Node.js may come from
# elsewhere than Debian (with its own npm); only add Debian's when none is there.
if [[ $set_name == test ]] && ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
((${#missing[@]} == 0)) && exit 0

sudo_prefix=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_prefix=(sudo)
fi
echo "installing: ${missing[*]}" >&2
"${sudo_prefix[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_prefix[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
