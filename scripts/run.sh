#!/usr/bin/env bash
# Installs what is missing, builds the viewer and starts it on the product
# named as the argument, or on a sample product the build generates.
set -euo pipefail

# The product is named relative to where the user stands; the build runs at
# the repository root, so the name is made absolute before moving there.
args=()
for a in "$@"; do
  case "$a" in
    /*) args+=("$a") ;;
    *) args+=("$PWD/$a") ;;
  esac
done

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

viewer="$build/src/quorvel/quorvel"
if [ ! -x "$viewer" ]; then
  echo "Built the label and object access libraries; the viewer itself is not built yet."
  exit 0
fi

if [ ${#args[@]} -eq 0 ] && [ -x "$build/src/quorvel/make_sample_product" ]; then
  sample="$build/sample/sample_16bit.img"
  mkdir -p "$(dirname "$sample")"
  "$build/src/quorvel/make_sample_product" "$sample"
  args=("$sample")
fi

# Without a display, run under a virtual X server so the command still works.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$viewer" "${args[@]}"
fi
exec "$viewer" "${args[@]}"
