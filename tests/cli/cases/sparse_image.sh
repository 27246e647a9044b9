# A sparse image (1 GiB with 8 KB of data) stays sparse: only its data is
# copied and its holes stay holes, as cp makes them; the bytes are the same.
. "$CLI_COMMON"
voc_dataset in
voc_ann in big '1 1 20 20'
truncate -s 1G in/JPEGImages/big.jpg
head -c 4096 /dev/urandom | dd of=in/JPEGImages/big.jpg bs=4096 seek=1000 conv=notrunc status=none
head -c 4096 /dev/urandom | dd of=in/JPEGImages/big.jpg bs=4096 seek=100000 conv=notrunc status=none
if [ "$(stat -c %b in/JPEGImages/big.jpg)" -gt 1024 ]; then
  echo "this file system makes no holes" >&2
  exit 77
fi
annosift in out | tail -n 1; echo "exit ${PIPESTATUS[0]}"
stat -c '%s bytes' out/JPEGImages/big.jpg
read -r blocks block_size < <(stat -c '%b %B' out/JPEGImages/big.jpg)
[ $((blocks * block_size)) -le 65536 ] && echo "at most 64 KiB allocated"
cmp in/JPEGImages/big.jpg out/JPEGImages/big.jpg && echo "same bytes"
