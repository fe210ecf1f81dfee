#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; any sanitizer report or compiler warning fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Any compiler warning fails the run, in every configuration a developer
# builds: the sanitized tests, a Release build of everything with the tests
# (some warnings come only with the optimiser), and the README's fuzzing
# build (clang), whose libFuzzer targets replay their seeds below.
build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCH=ON -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
release=build/ci-release
cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=ON -DQUORVEL_BENCH=ON -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$release" -j"$(nproc)"
fuzz=build/ci-fuzz
cmake -S . -B "$fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF \
  -DQUORVEL_GUI=OFF -DQUORVEL_BENCH=OFF -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$fuzz" -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --no-tests=error
# Every fuzz target, built instrumented as a fuzzing run has it, replays its seeds.
ctest --test-dir "$fuzz" --output-on-failure -j"$(nproc)" --no-tests=error
