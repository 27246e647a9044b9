# The output directories come first; the listing then fails.
mkdir -p in/JPEGImages
annosift in out/deep; echo "exit $?"
find out | sort
