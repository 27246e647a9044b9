#!/bin/sh
# check-links reports each planted broken link, by its line, and no other:
# links that resolve, and links in code, pass.
# Usage: planted_links.sh CHECK_LINKS
set -u
check=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/annosift-links.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/docs" "$scratch/examples"
cat >"$scratch/docs/guide.md" <<'MD'
# The guide

## Power cuts and `--sync`

## Twice

## Twice

## run_job and failures
MD
# Lines that end in "BROKEN" hold the one broken link of their line.
cat >"$scratch/README.md" <<'MD'
# Top

[guide](docs/guide.md) [sync](docs/guide.md#power-cuts-and---sync)
[second](docs/guide.md#twice-1) [api](docs/guide.md#run_job-and-failures)
[here](#top) [dir](examples) [web](https://example.org/nowhere.md)
[gone](docs/gone.md) BROKEN
[anchor](docs/guide.md#no-such-heading) BROKEN
[third](docs/guide.md#twice-2) BROKEN
[self](#nowhere) BROKEN
[kept case](docs/guide.md#The-guide) BROKEN
`[in a span](docs/gone.md)`
```
[in a block](docs/gone.md)
```
MD
"$check" "$scratch/README.md" "$scratch/docs/guide.md" >"$scratch/report"
status=$?
expected=$(grep -n 'BROKEN$' "$scratch/README.md" | cut -d: -f1 | sed "s|^|$scratch/README.md:|")
got=$(cut -d: -f1,2 "$scratch/report")
if [ "$status" != 1 ] || [ "$got" != "$expected" ]; then
  echo "check-links exited $status and reported:"
  cat "$scratch/report"
  echo "expected the lines:"
  echo "$expected"
  exit 1
fi
# The same files with the broken links taken out pass.
grep -v 'BROKEN$' "$scratch/README.md" >"$scratch/fixed.md"
mv "$scratch/fixed.md" "$scratch/README.md"
"$check" "$scratch/README.md" "$scratch/docs/guide.md" || { echo "links that resolve were reported"; exit 1; }
echo "planted links: ok"
