# Leftover temporaries of runs killed by SIGKILL (names of the old
# <pid>-<counter> form and of the random form) never make a run fail, even
# as PID 1 in a fresh PID namespace as a killed container run had; they are
# left alone, since nothing proves that no other run still uses them.
. "$CLI_COMMON"
voc_dataset in
for stem in a b c; do voc_ann in $stem '1 1 20 20'; voc_img in $stem; done
annosift in out >/dev/null
annosift in reference >/dev/null
# Files already in place, so that every file is put in under a temporary name.
for dir in Annotations JPEGImages; do
  for k in $(seq 20); do echo stale >"out/$dir/.annosift-1-$k"; done
  echo stale >"out/$dir/.annosift-00000000deadbeef"
done
before=$(ls -A out/*/ | sort | sha256sum)
as_pid_1() {
  if unshare --pid --fork true 2>/dev/null; then
    unshare --pid --fork "$@"
  else
    echo "no PID namespace here: run as PID $$" >&2
    "$@"
  fi
}
for round in 1 2; do
  as_pid_1 annosift in out | tail -n 1; echo "round $round: exit ${PIPESTATUS[0]}"
done 2>/dev/null
for f in reference/*/*; do cmp "$f" "out/${f#reference/}"; done
[ "$(ls -A out/*/ | sort | sha256sum)" = "$before" ] && echo "same names"
grep -l stale out/*/.annosift-* | wc -l
