# --report to a character device (one made here, the same device as
# /dev/null, never the machine's own) writes to it and leaves it a device,
# also through a symbolic link; making one needs root.
. "$CLI_COMMON"
if [ "$(id -u)" -ne 0 ] || ! mknod null c 1 3 2>/dev/null; then
  echo "making a device needs root" >&2
  exit 77
fi
voc_every_outcome in
ln -s null to_null
for report in null to_null; do
  annosift -q --report=$report in out >/dev/null; echo "$report: exit $?"
done
[ -c null ] && echo "still a character device"
[ -L to_null ] && echo "the link still there"
echo "temporaries: $(ls -A | grep -c annosift-)"
