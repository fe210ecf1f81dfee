#!/usr/bin/env bash
# Installs what Quorvel needs to build, test and run on Debian. Idempotent:
# only packages that are missing are installed, so a second run is a no-op.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  clang libclang-rt-dev          # libFuzzer target and sanitizer runtimes
  googletest libgtest-dev libgmock-dev
  qt6-base-dev                   # the toolkit layer (Qt 6 Widgets)
  libjpeg62-turbo-dev            # JPEG export
  libopenjp2-7-dev               # JPEG 2000 decoding
  xvfb xauth                     # running the viewer without a display
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
