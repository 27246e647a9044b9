#!/usr/bin/env bash
# Sources the bash completion and checks what it offers, with the built
# command as `annosift` on PATH (the options come from its --help).
# Usage: complete.sh COMPLETION_SCRIPT BUILT_BINARY
set -u
script=$(realpath "$1") binary=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/annosift-complete.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/data/VOC" "$scratch/data/VOC-clean"
touch "$scratch/data/VOC.txt" "$scratch/data/report.jsonl"
ln -s "$binary" "$scratch/bin/annosift"
PATH=$scratch/bin:$PATH
cd "$scratch/data"
# shellcheck source=/dev/null
source "$script"
complete -p annosift | grep -q -- '-F _annosift annosift$' || { echo "annosift gets no completion"; exit 1; }

failed=0
# words of the line (the last is the one completed) | the completions, sorted
while IFS='|' read -r line expected; do
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _annosift
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [[ $got != "$expected" ]]; then
    echo "'$line': got '$got', expected '$expected'"
    failed=1
  fi
done <<'CASES'
annosift --rep|--report=
annosift --re|--rename= --report=
annosift --k|--keep-going
annosift --i|--image-ext= --image-sets
annosift --sy|--sync
annosift --s|--stats --strict --sync
annosift --dry|--dry-run
annosift --x|
annosift VO|VOC VOC-clean
annosift -n VOC VOC-|VOC-clean
annosift -- --|
annosift --report re|report.jsonl
annosift --report = re|report.jsonl
annosift --report=re|--report=report.jsonl
annosift --jobs |
CASES
[ "$failed" = 0 ] && echo "completion: ok"
exit "$failed"
