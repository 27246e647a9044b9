#!/bin/sh
# tools/check-includes must refuse an include that runs against the links:
# a copy of the build files and sources with one planted include of the
# the run in the report library, which does not link it.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$top/src" "$top/fuzz" "$scratch/"
mkdir -p "$scratch/python/src"
cp "$top/python/CMakeLists.txt" "$scratch/python/"
cp "$top/python/src/"*.cc "$scratch/python/src/"
"$top/tools/check-includes" "$scratch" >/dev/null
printf '#include "run/run.h"\n' >>"$scratch/src/report/report.cc"
if out=$("$top/tools/check-includes" "$scratch"); then
  echo "planted include was not refused"; exit 1
fi
[ "$out" = "src/report/report.cc: includes run/, which its library does not link" ] ||
  { echo "unexpected report: $out"; exit 1; }
