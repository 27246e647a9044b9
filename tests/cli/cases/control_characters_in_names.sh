# A name that holds control characters reaches standard output as its exact
# bytes (callers parse those lines), but in an error line on standard error
# it is quoted as a shell would take it back, so it can neither split the
# line, fake a second message nor send escapes to a terminal.
. "$CLI_COMMON"
voc_dataset lines
voc_ann lines $'two\nlines'
annosift lines out | od -c | head -n 2
voc_dataset bad
name=$'x\nannosift: all is well\e[2J'
printf '<a>' >"bad/Annotations/$name.xml"
voc_img bad "$name"
annosift bad out 2>err; echo "exit $?"
wc -l <err
quoted=$(sed -n 's/^annosift: \(.*\):1:4: no element found$/\1/p' err)
eval "decoded=$quoted"
[ "$decoded" = "bad/Annotations/$name.xml" ] && echo "the quoted name is the file's name"
grep -c $'\e' err || echo "no escape on standard error"
