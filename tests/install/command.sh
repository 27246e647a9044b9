#!/bin/sh
# What tools/install does, below a scratch prefix: cmake --install of the
# command's component puts the command, its manual page and its bash
# completion where a shell with PREFIX/bin on PATH finds them.
# Usage: command.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/annosift-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install: $*" >&2; exit 1; }
prefix=$scratch/home/.local

cmake --install "$build" --prefix "$prefix" --component command >"$scratch/log" 2>&1 ||
  { cat "$scratch/log"; fail "cmake --install failed"; }
for file in bin/annosift share/man/man1/annosift.1.gz share/bash-completion/completions/annosift \
    share/doc/annosift/copyright; do
  [ -f "$prefix/$file" ] || fail "no $file below the prefix"
done
[ -x "$prefix/bin/annosift" ] || fail "bin/annosift is not executable"
find "$prefix" -name '*.py' | grep -q . && fail "the command's component holds Python files"

# A new shell with nothing but PREFIX/bin added to a plain PATH.
fresh() { env -i HOME="$scratch/home" PATH="$prefix/bin:/usr/bin:/bin" sh -c "$1"; }
[ "$(fresh 'annosift --version')" = "annosift $version" ] || fail "annosift --version in a new shell"
if command -v man >/dev/null; then
  [ "$(fresh 'man -w annosift')" = "$prefix/share/man/man1/annosift.1.gz" ] ||
    fail "man does not find the page from PATH: $(fresh 'man -w annosift' 2>&1)"
fi
# The installed completion is the one of the tree, and works.
fresh "bash -c '. \"$prefix/share/bash-completion/completions/annosift\"; COMP_WORDS=(annosift --keep-g); COMP_CWORD=1; _annosift; echo \"\${COMPREPLY[*]}\"'" \
  >"$scratch/completed" || fail "the installed completion failed"
[ "$(cat "$scratch/completed")" = "--keep-going" ] || fail "the installed completion offers $(cat "$scratch/completed")"
echo "install: ok"
