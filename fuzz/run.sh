#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them.
#   bash fuzz/run.sh smoke            every target, a bounded number of runs from its seeds (CI)
#   bash fuzz/run.sh long [SECONDS]   every target for SECONDS (default 600), four at a time
#   BUILD_DIR=...                      build directory (default: build-fuzz)
# A run that finds a crash, a leak, a hang or a sanitizer report stops with
# a non-zero status and leaves the input in BUILD_DIR/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
what="${1:-smoke}"
build="${BUILD_DIR:-build-fuzz}"
targets=(sparse_binary sparse_text dense_binary dense_text list_binary file_names
         options_solver options_lanczos factorization)

cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j3

run_target() {  # target, libFuzzer options...
  local t="$1"; shift
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  # New inputs go to the first folder; the committed seeds are only read.
  "$build/fuzz_$t" "$build/corpus/$t" "fuzz/corpus/$t" \
    -artifact_prefix="$build/artifacts/$t/" -max_len=4096 -timeout=10 "$@"
}

case "$what" in
  smoke)
    for t in "${targets[@]}"; do
      echo "== fuzz_$t"
      if ! run_target "$t" -runs=4000 -seed=1 >"$build/smoke_$t.log" 2>&1; then
        grep -E 'ERROR|SUMMARY|runtime error' "$build/smoke_$t.log" || tail -20 "$build/smoke_$t.log"
        echo "fuzz_$t: FINDING, input in $build/artifacts/$t/" >&2
        exit 1
      fi
      grep -E '^#[0-9]+[[:space:]]+DONE' "$build/smoke_$t.log" || true
    done
    ;;
  long)
    seconds="${2:-600}"
    mkdir -p "$build/logs"
    export -f run_target
    export build seconds
    printf '%s\n' "${targets[@]}" | xargs -P 4 -I{} bash -c \
      'run_target {} -max_total_time=$seconds -print_final_stats=1 >"$build/logs/{}.log" 2>&1 \
         && echo "fuzz_{}: clean" || echo "fuzz_{}: FINDING, see $build/logs/{}.log"'
    for t in "${targets[@]}"; do
      echo "== fuzz_$t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/logs/$t.log" | tail -1)"
    done
    ! grep -lE 'ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error|SUMMARY' "$build"/logs/*.log
    ;;
  *)
    echo "usage: bash fuzz/run.sh smoke | long [SECONDS]" >&2
    exit 2
    ;;
esac
