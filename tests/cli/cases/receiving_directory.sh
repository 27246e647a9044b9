# A directory standing at an image's output path receives the copy inside
# it, also when it is a symbolic link to a directory on another file system
# (a tmpfs): the copy is made in the directory that keeps it. One that is a
# directory of the input fails the entry before anything of it is written,
# and nothing is written into the input.
. "$CLI_COMMON"
voc_dataset in
voc_ann in a '1 1 20 20'; voc_img in a
before=$(tree_digest in)
elsewhere=$(mktemp -d /dev/shm/annosift-cli.XXXXXX) || exit 77
trap 'rm -rf "$elsewhere"' EXIT
if [ "$(stat -c %d "$elsewhere")" = "$(stat -c %d .)" ]; then
  echo "/dev/shm is on the file system of the scratch directory" >&2
  exit 77
fi
mkdir -p out/JPEGImages && ln -s "$elsewhere" out/JPEGImages/a.jpg
annosift in out >/dev/null; echo "elsewhere: exit $?"
cmp in/JPEGImages/a.jpg "$elsewhere/a.jpg" && ls -A out/Annotations
for target in in/Annotations in/JPEGImages in; do
  rm -rf out && mkdir -p out/JPEGImages && ln -s "../../$target" out/JPEGImages/a.jpg
  annosift in out; echo "$target: exit $?"
  ls -A out/Annotations
done
[ "$(tree_digest in)" = "$before" ] && echo "input unchanged"
