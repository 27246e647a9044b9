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
annosift --rep|--replace --report=
annosift --re|--rename= --replace --report=
annosift --k|--keep-empty --keep-going
annosift --keep-g|--keep-going
annosift --i|--image-ext= --image-sets
annosift --sy|--sync
annosift --s|--sort --split= --stats --strict --sync
annosift --dry|--dry-run
annosift --x|
annosift VO|VOC VOC-clean
annosift -n VOC VOC-|VOC-clean
annosift -- --|
annosift --report re|report.jsonl
annosift --report = re|report.jsonl
annosift --report=re|--report=report.jsonl
annosift --jobs |
annosift --progress=|--progress=always --progress=auto --progress=never
annosift --progress = |always auto never
annosift --progress = a|always auto
annosift --progress=n|--progress=never
annosift --check-images = |decode header
annosift --check-images=d|--check-images=decode
annosift --export = |coco voc yolo
annosift --export = coco,|coco,coco coco,voc coco,yolo
annosift --export=coco,v|--export=coco,voc
annosift --export=coco,y|--export=coco,yolo
annosift --max-aspect = |off
annosift --max-aspect = 2|
annosift --max-aspect=o|--max-aspect=off
annosift --min-size = |
annosift --min-size=|
annosift --split=t|--split=train=0.8,val=0.1,test=0.1 --split=train=0.8,val=0.2
CASES

# Every word offered as a value is one the command takes, of a VOC or a
# YOLO dataset (--export=voc is for the one, yolo for the other).
mkdir -p "$scratch/in/Annotations" "$scratch/in/JPEGImages"
mkdir -p "$scratch/yolo/images" "$scratch/yolo/labels"
: >"$scratch/yolo/classes.txt"
for option in --check-images --export --max-aspect --progress --split; do
  for word in $(_annosift_words "$option"); do
    annosift "$option=$word" --dry-run -q "$scratch/in" "$scratch/out" >/dev/null 2>"$scratch/err" ||
      annosift "$option=$word" --dry-run -q "$scratch/yolo" "$scratch/out" >/dev/null 2>>"$scratch/err" ||
      { echo "annosift $option=$word: $(cat "$scratch/err")"; failed=1; }
  done
done
[ "$failed" = 0 ] && echo "completion: ok"
exit "$failed"
