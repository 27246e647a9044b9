# Fewer than two arguments: a usage line, exit 2, nothing created.
annosift; echo "no arguments: $?"
annosift only-one; echo "one argument: $?"
ls -A
