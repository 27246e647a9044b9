# Existing output directories are used as they are; a missing one is made.
. "$CLI_COMMON"
voc_dataset in
mkdir -p out/Annotations
annosift in out a third argument >/dev/null; echo "exit $?"
ls out
