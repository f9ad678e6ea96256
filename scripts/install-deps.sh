#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, and
# only those that are missing. Safe to run again; needs root (or sudo).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  nlohmann-json3-dev libsodium-dev libutf8proc-dev uuid-dev
  libgtest-dev
  zsh python3 python3-jsonschema
  man-db groff-base dpkg-dev
  clang clang-tidy libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

# The peer tests install the real agents with npm. Node.js may come from
# elsewhere than Debian (with its own npm); only add Debian's when none is there.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_prefix=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_prefix=(sudo)
fi
echo "installing: ${missing[*]}" >&2
"${sudo_prefix[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_prefix[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
