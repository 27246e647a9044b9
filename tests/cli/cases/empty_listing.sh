. "$CLI_COMMON"
voc_dataset in
annosift in out; echo "exit $?"
ls out
