#!/bin/sh
# A plain configure without GoogleTest or nlohmann-json (hidden from CMake)
# sets up the command and the Python module, says that the tests are off
# and which Debian packages they need; -DBUILD_TESTING=ON fails instead,
# naming them.
# Usage: without_test_packages.sh SOURCE_DIR TARGET...
#   TARGET  a target the configure must set up (the command, the module)
set -u
source=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/annosift-configure.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "without_test_packages: $*" >&2; exit 1; }
generator=
command -v ninja >/dev/null && generator="-G Ninja"

# hidden package | Debian packages named
while read -r hidden packages; do
  cmake -S "$source" -B "$scratch/$hidden" $generator -DCMAKE_DISABLE_FIND_PACKAGE_$hidden=ON \
    >"$scratch/$hidden.log" 2>&1 || { cat "$scratch/$hidden.log"; fail "$hidden hidden: configure failed"; }
  grep -q "annosift: tests off: .*(Debian: $packages)" "$scratch/$hidden.log" ||
    { cat "$scratch/$hidden.log"; fail "$hidden hidden: no note that the tests are off"; }
  tests=$(cd "$scratch/$hidden" && ctest -N | sed -n 's/^Total Tests: //p')
  [ "$tests" = 0 ] || fail "$hidden hidden: $tests tests set up"
  cmake --build "$scratch/$hidden" --target help >"$scratch/targets" 2>&1 || fail "no target list"
  for target in "$@"; do
    grep -qw "$target" "$scratch/targets" || fail "$hidden hidden: no target $target"
  done

  if cmake -S "$source" -B "$scratch/$hidden-on" $generator -DCMAKE_DISABLE_FIND_PACKAGE_$hidden=ON \
      -DBUILD_TESTING=ON >"$scratch/$hidden-on.log" 2>&1; then
    fail "$hidden hidden: -DBUILD_TESTING=ON configured"
  fi
  tr -s ' \n' ' ' <"$scratch/$hidden-on.log" | grep -q "install the Debian packages $packages," ||
    { cat "$scratch/$hidden-on.log"; fail "$hidden hidden: the error does not name $packages"; }
done <<'CASES'
GTest googletest libgtest-dev
nlohmann_json nlohmann-json3-dev
CASES
echo "without_test_packages: ok"
