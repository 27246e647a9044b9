# Helpers for the end-to-end cases; each case sources this file.

# voc_dataset ROOT: an empty dataset root.
voc_dataset() {
  mkdir -p "$1/Annotations" "$1/JPEGImages"
}

# voc_ann ROOT STEM [BOX...]: ROOT/Annotations/STEM.xml with one object per
# BOX, each "xmin ymin xmax ymax".
voc_ann() {
  root=$1 stem=$2
  shift 2
  {
    printf '<annotation>\n\t<filename>%s.jpg</filename>\n' "$stem"
    for box in "$@"; do
      set -- $box
      printf '\t<object>\n\t\t<name>dog</name>\n\t\t<bndbox>\n'
      printf '\t\t\t<xmin>%s</xmin>\n\t\t\t<ymin>%s</ymin>\n' "$1" "$2"
      printf '\t\t\t<xmax>%s</xmax>\n\t\t\t<ymax>%s</ymax>\n' "$3" "$4"
      printf '\t\t</bndbox>\n\t</object>\n'
    done
    printf '</annotation>\n'
  } >"$root/Annotations/$stem.xml"
}

# voc_img ROOT STEM: ROOT/JPEGImages/STEM.jpg holding a few bytes.
voc_img() {
  printf 'image of %s\n' "$2" >"$1/JPEGImages/$2.jpg"
}

# voc_every_outcome ROOT: a dataset with one entry of each outcome, and
# boxes removed for both reasons: kept, invalid_removed, extreme_removed,
# no_image, all_removed, no_objects.
voc_every_outcome() {
  voc_dataset "$1"
  voc_ann "$1" kept '10 10 50 60'
  voc_ann "$1" invalid_removed '10 10 50 60' '10 10 10.9 60' '50 10 10 60'
  voc_ann "$1" extreme_removed '0 0 60 10' '0 0 5.99 1'
  voc_ann "$1" no_image '10 10 50 60'
  voc_ann "$1" all_removed '0 0 0.5 9' '0 0 60 10'
  voc_ann "$1" no_objects
  for stem in kept invalid_removed extreme_removed all_removed no_objects; do
    voc_img "$1" $stem
  done
}

# tree_digest ROOT: one line that changes when any name, content, type or
# permission below ROOT changes.
tree_digest() {
  (cd "$1" && find . -printf '%p %y %m %l\n' | sort &&
    find . -type f -print0 | sort -z | xargs -0r sha256sum) | sha256sum
}

# expect_lines DIR: reads "STEM MESSAGE" lines and prints the progress lines
# they make in the order in which DIR lists them (one line per listed name,
# the stem being the name without its last extension; leading dots do not
# start an extension).
expect_lines() {
  dir=$1
  declare -A message
  while read -r stem text; do message[$stem]=$text; done
  num=$(ls -U -A "$dir" | wc -l)
  i=0
  ls -U -A "$dir" | while read -r name; do
    i=$((i + 1))
    lead=${name%%[!.]*}
    rest=${name#"$lead"}
    stem=$name
    [[ $rest == *.* ]] && stem=$lead${rest%.*}
    printf '%d/%d %-40s %s\n' "$i" "$num" "$stem" "${message[$stem]}"
  done
}

# bounded_by_permissions CMD...: runs CMD so that permission bits bind it.
# Root ignores them through two capabilities, so as root CMD runs with both
# taken away (root stays the owner of the scratch files); anyone else runs
# CMD as it is. Cases check first, with a probe, that a denied access is
# really denied, so that they cannot pass for the wrong reason.
bounded_by_permissions() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --bounding-set -dac_override,-dac_read_search -- "$@"
  else
    "$@"
  fi
}

# peak_kib FILE CMD...: runs CMD, writes its peak resident memory in KiB to
# FILE, and returns CMD's exit status.
peak_kib() {
  out=$1
  shift
  /usr/bin/time -f %M -o "$out.time" "$@"
  status=$?
  tail -n 1 "$out.time" >"$out"
  rm -f "$out.time"
  return $status
}

# skip_under_sanitizers WHY: ends the case as skipped (status 77) when the
# binary is built with AddressSanitizer, whose shadow memory and
# interceptors make WHY impossible to test.
skip_under_sanitizers() {
  if grep -q __asan_init "$(readlink -f "$(command -v annosift)")"; then
    echo "the sanitizer build cannot run $1" >&2
    exit 77
  fi
}
