# The cleaned annotation is written anew: no declaration, comments gone,
# references resolved, non-ASCII as character references, and a removed
# object takes the text after it along.
. "$CLI_COMMON"
voc_dataset in
voc_img in a
cat >in/Annotations/a.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE annotation [<!ENTITY who "Zoë">]>
<annotation note="a &amp; b &lt;c&gt; &quot;q&quot;">
	<!-- made by hand -->
	<folder>VOC<![CDATA[<2007>]]></folder>
	<owner>&who; &#x263A;</owner>
	<empty></empty>
	<object>
		<name>keep</name>
		<bndbox><xmin>1</xmin><ymin>1</ymin><xmax>20</xmax><ymax>20</ymax></bndbox>
	</object>
	<object>
		<name>too thin</name>
		<bndbox><xmin>1</xmin><ymin>1</ymin><xmax>1.5</xmax><ymax>20</ymax></bndbox>
	</object>
</annotation>
XML
annosift in out >/dev/null; echo "exit $?"
cat out/Annotations/a.xml; echo "<EOF>"
