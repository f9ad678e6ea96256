#!/usr/bin/env bash
# Installs what a command of the README needs, and only what is missing:
# Debian's packages with apt, or on macOS the libraries with Homebrew.
# Usage: install-deps.sh demo|agents|test
#   demo: build tools, the libraries, zsh and python3 (about a dozen
#         packages on a minimal Debian), and Debian's simdjson source
#         package into .cache/sources/, whose UTF-8 validator is built into
#         the program (Debian ships only a shared library of it; on macOS
#         Homebrew's static one); on macOS also a Python of at least 3.11;
#   test: the demo's set and what the tests need: GoogleTest, clang and its
#         tooling (sanitizers, fuzzing, clang-tidy, llvm-nm), file, man-db
#         and lintian for the package, Ruby for the Homebrew formula, bsdtar
#         (libarchive-tools) for the Mac's tar,
#         autotools for the macOS libraries, libfuse3 for the tests' own
#         FUSE file system, Node.js with npm for the real agents and the
#         cross compiler, tmux and git for the agents' interactive sessions,
#         and Python's jsonschema;
#   agents: the demo's set and what the peer tests alone need (Node.js
#         with npm, tmux, git), for scripts/test-newest-agents.sh.
# Safe to run again; needs root (or sudo) when something is missing.
set -euo pipefail
set_name=${1:-test}

demo_packages=(
  cmake g++ make dpkg-dev
  nlohmann-json3-dev libsodium-dev libutf8proc-dev uuid-dev
  zsh python3
)
test_packages=(
  libgtest-dev
  python3-jsonschema
  clang clang-tidy libclang-rt-14-dev llvm
  file man-db groff-base lintian ruby libarchive-tools
  autoconf automake libtool
  libfuse3-dev tmux git
  valgrind strace
)
case $set_name in
  demo) packages=("${demo_packages[@]}") ;;
  agents) packages=("${demo_packages[@]}" tmux git) ;;
  test) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh demo|agents|test" >&2
    exit 64
    ;;
esac

# macOS: the libraries from Homebrew (static archives where it ships them)
# and a Python of at least 3.11 (the system's python3 is often 3.9, too old
# for the demo's stand-in agent); the compiler and zsh come with the
# system's developer tools.
if [[ $(uname -s) == Darwin ]]; then
  command -v brew >/dev/null 2>&1 || { echo "install Homebrew first: https://brew.sh" >&2; exit 1; }
  formulae=(cmake nlohmann-json libsodium utf8proc simdjson python@3.12)
  [[ $set_name == test ]] && formulae+=(googletest)
  for formula in "${formulae[@]}"; do
    brew list --formula "$formula" >/dev/null 2>&1 || brew install "$formula"
  done
  # The tests' Python is the first of at least 3.11 on PATH that has
  # jsonschema (tests/CMakeLists.txt): Homebrew's 3.12 gets it, the
  # system's 3.9 is too old.
  if [[ $set_name == test ]]; then
    python="$(brew --prefix python@3.12)/bin/python3.12"
    "$python" -c 'import jsonschema' 2>/dev/null || "$python" -m pip install --break-system-packages jsonschema
  fi
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) != *"install ok installed"* ]]; then
    missing+=("$package")
  fi
done
# The peer tests install the real agents with npm. Node.js may come from
# elsewhere than Debian (with its own npm); only add Debian's when none is there.
if [[ $set_name != demo ]] && ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]} > 0)); then
  sudo_prefix=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo_prefix=(sudo)
  fi
  echo "installing: ${missing[*]}" >&2
  "${sudo_prefix[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_prefix[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
# The validator's source, into the dependency cache where CMake looks for it
# (TOLVANE_SIMDJSON_SOURCE_DIR): outside build/, so that removing the build
# trees keeps it; git ignores it.
bash "$(dirname "$0")/debian-source.sh" "$(cd "$(dirname "$0")/.." && pwd)/.cache/sources" simdjson
