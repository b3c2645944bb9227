#!/usr/bin/env bash
# zendrova against SciPy: builds zendrova and bench_compare, installs
# Debian's python3-scipy when /usr/bin/python3 lacks it, and runs the
# comparison (see bench/compare.cpp). Not part of the tests or CI.
#   bash bench/compare.sh [REPEATS]    each time is the best of REPEATS runs (default 3)
#   BUILD_DIR=...                      build directory (default: build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# apt's python3-* packages belong to Debian's interpreter, which need not
# be the first python3 on PATH.
if ! /usr/bin/python3 -c 'import scipy' 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends python3-scipy
fi
build="${BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j3 --target zendrova bench_compare
"$build/bench_compare" "$PWD/bench/compare_scipy.py" "$build/compare" "${1:-3}"
