. "$CLI_COMMON"
voc_dataset in
echo data > out
annosift in out; echo "exit $?"
cat out
