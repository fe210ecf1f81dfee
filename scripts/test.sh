#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; any sanitizer report or compiler warning fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Any compiler warning fails the run, in the test build and in a Release
# build of everything (some warnings come only with the optimiser).
build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCH=ON -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
release=build/ci-release
cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=ON -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$release" -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --no-tests=error
