#!/usr/bin/env bash
# Installs the dependencies, builds zendrova and solves the bundled example,
# a cantilever fixed at one end under a load at the other, with
# `zendrova solver` in a scratch directory, then finds its six lowest
# vibration modes with `zendrova lanczos`, printing both reports.
#   BUILD_DIR=...  build directory (default: build)
#   JOBS=...       parallel build jobs (default: all processors)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target zendrova >/dev/null
bin="$(cd "$build" && pwd)/zendrova"

example="$root/examples/cantilever"
# The number of equations is the row count in the load file's header.
n=$(od -An -t d4 -j 4 -N 4 "$example/f.dmb" | tr -d ' ')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$example/k.smb" "$example/m.smb" "$example/f.dmb" "$work/"
cd "$work"
echo "\$ zendrova solver -a=k.smb -b=f.dmb -x=x.dmb -n=$n"
status=0
"$bin" solver -a=k.smb -b=f.dmb -x=x.dmb -n="$n" || status=$?
# A finished solver run ends with status 1.
if [ "$status" -ne 1 ]; then
  echo "zendrova solver failed with status $status" >&2
  exit 1
fi
# The solution file: type, rows, columns, then the displacements.
python3 - x.dmb <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
kind, nrow, ncol = struct.unpack_from("<3i", data)
x = struct.unpack_from("<%dd" % (nrow * ncol), data, 12)
k = max(range(len(x)), key=lambda i: abs(x[i]))
print("x.dmb: %d rows, %d column(s); largest displacement %.6e at row %d" % (nrow, ncol, x[k], k + 1))
PY

echo
echo "\$ zendrova lanczos -a=k.smb -b=m.smb -n=$n -q=6"
status=0
"$bin" lanczos -a=k.smb -b=m.smb -n="$n" -q=6 || status=$?
# A finished lanczos run ends with status 0.
if [ "$status" -ne 0 ]; then
  echo "zendrova lanczos failed with status $status" >&2
  exit 1
fi
