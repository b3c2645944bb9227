#!/usr/bin/env bash
# Installs the dependencies, builds zendrova and its tests, and runs the whole suite.
#   BUILD_DIR=...      build directory (default: build)
#   ZENDROVA_SANITIZE=1  build with the address and undefined-behaviour sanitizers
#   ZENDROVA_WERROR=1    treat warnings as errors
#   ZENDROVA_STATIC_ARPACK=1  link ARPACK from its static archive
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENDROVA_SANITIZE="${ZENDROVA_SANITIZE:-0}" -DZENDROVA_WERROR="${ZENDROVA_WERROR:-0}" \
  -DZENDROVA_STATIC_ARPACK="${ZENDROVA_STATIC_ARPACK:-0}" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
