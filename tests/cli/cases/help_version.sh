annosift --help | head -1
annosift --version | sed 's/[0-9][0-9.]*$/N/'
annosift --help >/dev/full; echo "help to a full disk: $?"
