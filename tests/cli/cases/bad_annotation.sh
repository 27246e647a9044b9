# A paired annotation that cannot be used ends the run: one line on standard
# error, exit 1, no summary.
. "$CLI_COMMON"
run() {
  rm -rf in out && voc_dataset in && voc_img in a
  cat >in/Annotations/a.xml
  annosift in out; echo "exit $?"
}
printf '<annotation>\n<object>\n</annotation>\n' | run
printf '<a><object><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>9</xmax><ymax>9</ymax></bndbox></object><object><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>9</xmax><ymax>12px</ymax></bndbox></object></a>' | run
printf '<a><object><bndbox><xmin>1</xmin><ymin>1</ymin><xmax> </xmax><ymax>9</ymax></bndbox></object></a>' | run
printf '<a><object><name>x</name></object></a>' | run
printf '<a><object><bndbox><xmin>1</xmin><ymin>1</ymin><ymax>9</ymax></bndbox></object></a>' | run
printf '<a><object><bndbox><xmin>0</xmin><ymin>0</ymin><xmax>inf</xmax><ymax>9</ymax></bndbox></object></a>' | run
printf '<a><object><bndbox><xmin>0</xmin><ymin>nan</ymin><xmax>0</xmax><ymax>9</ymax></bndbox></object></a>' | run
printf '' | run
printf '<a>&nbsp;</a>' | run
