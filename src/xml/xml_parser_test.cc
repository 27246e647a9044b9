/*
 * Runs the expat-based parser on small documents, from memory and from scratch files, and compares
 * the finished tree, or the cause and position of the failure, with values written out by hand.
 * Most trees are compared as one line of text from describe_tree, so text, tails, attributes,
 * order and namespace marks are checked together. Tables of cases feed the parameterised tests,
 * while the file tests put a disk object between parser and file system to shorten, fail or count
 * reads, or to change the file in mid-read. The parser state is per thread and reused, so several
 * tests parse a bad document first and then check that the next one is unaffected.
 */
#include "xml/xml_parser.h"

#include <expat.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "testing/test_disk.h"
#include "testing/tree_picture.h"
#include "xml/xml_tree.h"

namespace annosift {
namespace {

using Id = Document::Id;

// A failed parse comes back as text too, so a comparison with an expected tree fails and prints
// the parser's message instead of a bare false.
std::string parse_and_describe(std::string_view xml) {
  Document doc;
  const Status s = parse_xml_buffer(xml, "doc.xml", &doc);
  if (!s.ok()) return "error: " + s.ToString();
  return describe_tree(doc);
}

// The children of `parent` walked forward and, reversed, walked backward;
// both lists must agree for the links to be consistent.
std::vector<std::string> ChildTexts(const Document& doc, Id parent) {
  // A broken link could hide in one direction only: a wrong prev_sibling leaves the forward walk
  // intact. That is why both walks are made and compared.
  std::vector<std::string> forward;
  for (Id c = doc.element(parent).first_child; c != Document::kNone;
       c = doc.element(c).next_sibling) {
    EXPECT_EQ(doc.element(c).parent, parent);
    forward.push_back(std::string(doc.tag(c)) + ":" + std::string(doc.text(c)));
  }
  std::vector<std::string> backward;
  for (Id c = doc.element(parent).last_child; c != Document::kNone;
       c = doc.element(c).prev_sibling) {
    backward.push_back(std::string(doc.tag(c)) + ":" +
                       std::string(doc.text(c)));
  }
  std::reverse(backward.begin(), backward.end());
  // An EXPECT, not an ASSERT: gtest's ASSERT macros return without a value, which does not compile
  // in a function that returns a vector.
  EXPECT_EQ(forward, backward) << "sibling links disagree";
  return forward;
}

// Writes `content` to `dir`/`name` and returns that path.
std::string write_in(const ScratchDir& dir, const std::string& name,
                     std::string_view content) {
  write_file(dir / name, std::string(content));
  return dir / name;
}

// Forwards every call to the real file system.
// Reads come back 1 to 7 bytes long, and every 5th read is interrupted.
class ShortReadDisk : public TestDisk {
 public:
  // The call number decides the outcome, so runs are repeatable. Call 1 returns up to 2 bytes,
  // call 4 up to 5, call 5 fails with EINTR, call 6 returns up to 7 and call 7 only 1. The length
  // asked for is never 0 unless the caller asks for 0, since a read of 0 bytes would look like the
  // end of the file.
  ssize_t Read(int fd, void* buf, size_t count) override {
    ++calls;
    largest_request = std::max(largest_request, count);
    if (calls % 5 == 0) {
      errno = EINTR;
      return -1;
    }
    const size_t n = std::min(count, static_cast<size_t>(1 + calls % 7));
    return RealDisk().Read(fd, buf, n);
  }
  // Interrupted calls are counted as well, and their requests also enter largest_request.
  size_t calls = 0;
  size_t largest_request = 0;
};

// The n-th read fails with EIO.
class FailingReadDisk : public TestDisk {
 public:
  // Counts from 1: FailingReadDisk(3) lets two reads through and fails the third.
  explicit FailingReadDisk(int fail_at) : fail_at_(fail_at) {}
  ssize_t Read(int fd, void* buf, size_t count) override {
    if (++calls_ == fail_at_) {
      errno = EIO;
      return -1;
    }
    // The cap of 16 bytes makes even a tiny file take several reads, so that a later read exists
    // to fail.
    return RealDisk().Read(fd, buf, std::min<size_t>(count, 16));
  }

 private:
  int fail_at_;
  int calls_ = 0;
};

// The name becomes the last part of the gtest name, so it must be unique within its suite instance
// and hold only letters, digits and underscores.
struct TreeCase {
  const char* name;
  std::string xml;
  std::string tree;
};

class ParsesTree : public testing::TestWithParam<TreeCase> {};

TEST_P(ParsesTree, IntoExpectedElements) {
  EXPECT_EQ(parse_and_describe(GetParam().xml), GetParam().tree);
}

// The notation, read from the first case: a"t1" is element a with text t1, its children stand in
// parentheses separated by spaces, and ~ introduces a tail, the text between an element's end and
// the next tag. So t2 belongs to b as its tail, not to a. Comments and processing instructions
// leave no node, and the text on both sides of them joins into one string.
INSTANTIATE_TEST_SUITE_P(
    TextAndTail, ParsesTree,
    testing::Values(
        TreeCase{"TextThenTails", "<a>t1<b/>t2<c>x</c>t3</a>",
                 R"(a"t1"(b~"t2" c"x"~"t3"))"},
        TreeCase{"NestedTails", "<a><b><c>deep</c>ct</b>bt</a>",
                 R"(a(b(c"deep"~"ct")~"bt"))"},
        TreeCase{"Indentation", "<a>\n  <b>v</b>\n</a>\n",
                 "a\"\n  \"(b\"v\"~\"\n\")"},
        TreeCase{"EmptyElementHasNoText", "<a><b></b></a>", "a(b)"},
        TreeCase{"CommentAndPiJoinText",
                 "<a>one<!-- c -->two<?pi data?>three</a>",
                 R"(a"onetwothree")"},
        TreeCase{"CommentAndPiJoinTail", "<a><b/>x<!--c-->y<?p?>z</a>",
                 R"(a(b~"xyz"))"},
        TreeCase{"OnlyCommentLeavesNoText", "<a><!--c--></a>", "a"},
        TreeCase{"OutsideRootIgnored",
                 "<?xml version=\"1.0\"?>\n<!--c-->\n<a/>\n<!--d-->\n<?p?>\n",
                 "a"},
        TreeCase{"LineEndsNormalised", "<a>x\r\ny\rz</a>", "a\"x\ny\nz\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Attributes stand in brackets in document order. In the attribute case a literal tab or line feed
// becomes a space, as XML normalises attribute values, while one written as &#10; survives. An
// entity may carry markup: "<b>in</b>tail" followed by y gives b the tail "taily". The literal in
// the character reference case is split before A because a hex escape takes in all hex digits that
// follow, and \x80A would be one escape.
INSTANTIATE_TEST_SUITE_P(
    References, ParsesTree,
    testing::Values(
        TreeCase{"PredefinedEntities", "<a>&lt;&amp;&gt;&quot;&apos;</a>",
                 R"(a"<&>"'")"},
        TreeCase{"CharacterReferences", "<a>&#233;&#x4E2D;&#128512;&#65;</a>",
                 "a\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"
                 "A\""},
        TreeCase{"CdataIsText", "<a>x<![CDATA[<b>&amp;]]>y</a>",
                 R"(a"x<b>&amp;y")"},
        TreeCase{"InternalEntity",
                 "<!DOCTYPE a [<!ENTITY who \"world\">]><a>hello &who;!</a>",
                 R"(a"hello world!")"},
        TreeCase{"EntityWithMarkup",
                 "<!DOCTYPE a [<!ENTITY el \"<b>in</b>tail\">]><a>x&el;y</a>",
                 R"(a"x"(b"in"~"taily"))"},
        TreeCase{"AttributesInOrderWithReferences",
                 "<a z=\"1\" a='&lt;&#233;&#10;x' m=\"t\tu\nv\" b=\"\"/>",
                 "a[z=\"1\" a=\"<\xC3\xA9\nx\" m=\"t u v\" b=\"\"]"},
        TreeCase{"DtdDefaultAttributeAfterGiven",
                 "<!DOCTYPE a [<!ATTLIST a d CDATA \"def\">]><a x=\"1\"/>",
                 R"(a[x="1" d="def"])"}),
    [](const auto& info) { return std::string(info.param.name); });

// A star marks an element that lies in a namespace. Declarations are kept as attributes, but come
// before the others wherever they were written, because expat reports them ahead of the element:
// b="1" is written first in DeclarationsFirst and ends up third. An xmlns="" takes the element out
// of the default namespace, so its star goes, yet the declaration stays as an empty attribute.
INSTANTIATE_TEST_SUITE_P(
    Namespaces, ParsesTree,
    testing::Values(
        TreeCase{"DefaultNamespace", "<r xmlns=\"http://d\"><object/></r>",
                 R"(*r[xmlns="http://d"](*object))"},
        TreeCase{"Prefixed", "<r xmlns:p=\"http://p\"><p:object/><object/></r>",
                 R"(r[xmlns:p="http://p"](*p:object object))"},
        TreeCase{"DefaultUndeclared",
                 "<r xmlns=\"http://d\"><object xmlns=\"\"/></r>",
                 R"(*r[xmlns="http://d"](object[xmlns=""]))"},
        TreeCase{
            "DeclarationsFirst",
            "<r b=\"1\" xmlns:p=\"http://p\" p:c=\"2\" xml:lang=\"fr\" "
            "xmlns=\"http://d\"/>",
            R"(*r[xmlns:p="http://p" xmlns="http://d" b="1" p:c="2" xml:lang="fr"])"},
        // Any character a document can hold may stand in a URI, a line
        // feed or a tab given as a reference included.
        TreeCase{
            "UriWithLineFeedAndTab",
            "<r xmlns:v=\"urn:a&#10;b&#9;c\" xmlns=\"u&#10;\"><v:object/></r>",
            "*r[xmlns:v=\"urn:a\nb\tc\" xmlns=\"u\n\"](*v:object)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Of the four object elements, find_all on the root returns just the first: the second and third
// are in a namespace, and the fourth is a grandchild.
TEST(Namespaces, OnlyElementsOutsideANamespaceMatchTags) {
  Document doc;
  ASSERT_TRUE(
      parse_xml_buffer("<r xmlns:p=\"http://p\"><object>1</object>"
                       "<p:object>2</p:object>"
                       "<object xmlns=\"http://d\">3</object>"
                       "<q xmlns=\"http://d\"><object xmlns=\"\">4</object></q>"
                       "</r>",
                       "ns.xml", &doc)
          .ok());
  const Id root = doc.root();
  EXPECT_TRUE(doc.has_tag(root, "r"));
  const std::vector<Id> objects = doc.find_all(root, "object");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(doc.text(objects[0]), "1");
  // Searching for the name as written does not help either: a namespaced element is not matched
  // even by its full "p:object".
  EXPECT_EQ(doc.find(root, "p:object"), Document::kNone);
  const Id q = doc.element(root).last_child;
  // tag() still gives the written name q, but has_tag() refuses it because q is in the default
  // namespace. Its child cancelled that namespace with xmlns="" and can be found again.
  EXPECT_FALSE(doc.has_tag(q, "q"));
  EXPECT_EQ(doc.tag(q), "q");
  EXPECT_EQ(doc.text(doc.find(q, "object")), "4");
}

// Expat reports namespace declarations before their element; a start tag
// that fails after them must not hand them to the next document.
TEST(Namespaces, DeclarationsOfAFailedStartTagDoNotLeak) {
  // In both tags the valid declaration of p stands before the attribute that fails, so it has been
  // queued by the time expat gives up, and no element start comes to consume it. The first fails
  // on the unbound prefix q, the second on a repeated attribute.
  for (const char* bad : {"<a xmlns:p=\"u\" q:x=\"1\"/>",
                          "<a xmlns:p=\"u\" p:x=\"1\" p:x=\"2\"/>"}) {
    SCOPED_TRACE(bad);
    Document doc;
    EXPECT_FALSE(parse_xml_buffer(bad, "bad.xml", &doc).ok());
    // Runs on the same thread and so with the same parser state. Were the pending count not zeroed
    // at the start of a parse, b would gain xmlns:p="u" before k.
    EXPECT_EQ(parse_and_describe("<b k=\"v\"/>"), R"(b[k="v"])");
  }
}

// The document holds near misses on purpose: an x and an object one level too deep, two spellings
// in other case, and the search "objec", which is a mere prefix of a real tag.
TEST(Find, LooksAtDirectChildrenOnlyAndMatchesExactly) {
  Document doc;
  ASSERT_TRUE(
      parse_xml_buffer("<r><x>1</x><object><x>deep</x><object/></object>"
                       "<Object/><OBJECT/><x>2</x></r>",
                       "find.xml", &doc)
          .ok());
  const Id root = doc.root();
  EXPECT_EQ(doc.text(doc.find(root, "x")), "1");
  EXPECT_EQ(doc.find(root, "missing"), Document::kNone);
  EXPECT_EQ(doc.find(root, "objec"), Document::kNone);
  const std::vector<Id> xs = doc.find_all(root, "x");
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_EQ(doc.text(xs[0]), "1");
  EXPECT_EQ(doc.text(xs[1]), "2");
  const std::vector<Id> objects = doc.find_all(root, "object");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(doc.text(doc.find(objects[0], "x")), "deep");
  // An element without children gives an empty list, not an error.
  EXPECT_TRUE(doc.find_all(doc.find(root, "OBJECT"), "x").empty());
}

struct RemovalCase {
  const char* name;
  std::vector<size_t> remove;  // indexes into the list of objects
  std::string tree;
};

// Each case names the objects to drop by their place in the found list, 0 to 2. The element keep
// stands between objects 0 and 1, so cases cover neighbours of the same and of another tag.
class RemoveObjects : public testing::TestWithParam<RemovalCase> {};

// Objects are removed while walking the list taken before any removal; each
// takes its tail along and leaves its neighbours linked.
TEST_P(RemoveObjects, WhileIteratingTheFoundList) {
  Document doc;
  ASSERT_TRUE(parse_xml_buffer("<r>\n <object>0</object>\n <keep>k</keep>\n"
                               " <object>1</object>\n <object>2</object>\n</r>",
                               "rm.xml", &doc)
                  .ok());
  const Id root = doc.root();
  const std::vector<Id> objects = doc.find_all(root, "object");
  ASSERT_EQ(objects.size(), 3u);
  size_t visited = 0;
  // The ids were collected before the first removal, so this also checks that removing one object
  // leaves the ids of the later ones valid.
  for (size_t k = 0; k < objects.size(); ++k) {
    ++visited;
    if (std::count(GetParam().remove.begin(), GetParam().remove.end(), k)) {
      doc.remove(root, objects[k]);
    }
  }
  EXPECT_EQ(visited, 3u);
  EXPECT_EQ(describe_tree(doc), GetParam().tree);
  // The root starts with four children, three objects and keep; removing {1, 2} leaves 2 children
  // and 1 object.
  const size_t remaining = 4 - GetParam().remove.size();
  EXPECT_EQ(ChildTexts(doc, root).size(), remaining);
  EXPECT_EQ(doc.find_all(root, "object").size(), 3 - GetParam().remove.size());
}

// A removed element takes its tail with it, which shows in the white space. Dropping object 2 also
// drops its final "\n", so the last child left is object 1 with the tail "\n ", and the end tag of
// r would be indented by one space.
INSTANTIATE_TEST_SUITE_P(
    Remove, RemoveObjects,
    testing::Values(
        RemovalCase{"First",
                    {0},
                    "r\"\n \"(keep\"k\"~\"\n \" object\"1\"~\"\n \" "
                    "object\"2\"~\"\n\")"},
        RemovalCase{"Middle",
                    {1},
                    "r\"\n \"(object\"0\"~\"\n \" keep\"k\"~\"\n \" "
                    "object\"2\"~\"\n\")"},
        RemovalCase{"Last",
                    {2},
                    "r\"\n \"(object\"0\"~\"\n \" keep\"k\"~\"\n \" "
                    "object\"1\"~\"\n \")"},
        RemovalCase{"TwoInARow",
                    {1, 2},
                    "r\"\n \"(object\"0\"~\"\n \" keep\"k\"~\"\n \")"},
        RemovalCase{"All", {0, 1, 2}, "r\"\n \"(keep\"k\"~\"\n \")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Remove, IgnoresAnElementThatIsNotAChild) {
  Document doc;
  ASSERT_TRUE(parse_xml_buffer("<r><a><b/></a><c/></r>", "rm.xml", &doc).ok());
  const Id root = doc.root();
  const Id a = doc.find(root, "a");
  const Id b = doc.find(a, "b");
  // The parent passed in must be the direct one. Otherwise the call does nothing, and b stays
  // linked under a.
  doc.remove(root, b);  // a grandchild, not a child
  EXPECT_EQ(describe_tree(doc), "r(a(b) c)");
  doc.remove(root, a);
  doc.remove(root, a);  // already gone
  EXPECT_EQ(describe_tree(doc), "r(c)");
}

// Builds the tree without expat, by the same calls the handlers make. Character data goes to the
// text of the open element while that has no child, and to the tail of its last closed child
// afterwards: "te" and "xt" become r's text, "ta" and "il" the tail of c, and "!" the tail of d.
// Expat may deliver one run of text in several pieces, so the joining matters for real documents.
TEST(Building, ConsecutiveCharacterDataJoins) {
  Document doc;
  doc.open_element("r", false);
  doc.add_attribute("k", "v");
  doc.add_character_data("te");
  doc.add_character_data("xt");
  doc.open_element("c", false);
  doc.add_character_data("in");
  doc.close_element();
  doc.add_character_data("ta");
  doc.add_character_data("il");
  doc.open_element("d", false);
  doc.close_element();
  doc.add_character_data("!");
  doc.close_element();
  EXPECT_EQ(describe_tree(doc), R"(r[k="v"]"text"(c"in"~"tail" d~"!"))");
  doc.clear();
  EXPECT_TRUE(doc.empty());
  // Text stays whole even when other strings were stored in between.
  doc.open_element("r", false);
  // Here the attribute's strings arrive between the two halves of the text, so the halves cannot
  // simply be assumed to lie next to each other in storage.
  doc.add_character_data("te");
  doc.add_attribute("k", "v");
  doc.add_character_data("xt");
  doc.close_element();
  EXPECT_EQ(describe_tree(doc), R"(r[k="v"]"text")");
  doc.clear();
  EXPECT_TRUE(doc.empty());
  EXPECT_EQ(doc.root(), Document::kNone);
}

// Lines and columns count from 1, while expat's own columns count from 0; the parser adds the 1.
struct ErrorCase {
  const char* name;
  std::string xml;
  std::string cause;
  int line;
  int column;
};

class RejectsDocument : public testing::TestWithParam<ErrorCase> {};

TEST_P(RejectsDocument, WithCauseAndPosition) {
  Document doc;
  const Status s = parse_xml_buffer(GetParam().xml, "bad.xml", &doc);
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  EXPECT_EQ(s.path(), "bad.xml");
  EXPECT_EQ(s.cause(), GetParam().cause);
  EXPECT_EQ(s.line(), GetParam().line);
  EXPECT_EQ(s.column(), GetParam().column);
}

// Columns count characters, not bytes: in ColumnsCountCharacters the bad byte is the 9th byte but
// the 6th character, after <a> and two multi-byte letters. A mismatched end tag is placed at its
// name, so </c> at the start of a line gives column 3. The NUL case passes its length, 10, because
// the literal would otherwise end at the NUL. In the last case e is declared after a parameter
// entity that was not followed, so the declaration does not count.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RejectsDocument,
    testing::Values(
        ErrorCase{"EmptyDocument", "", "no element found", 1, 1},
        ErrorCase{"OnlyWhitespace", "\n\n  ", "no element found", 3, 3},
        ErrorCase{"Unclosed", "<a>", "no element found", 1, 4},
        ErrorCase{"MismatchedTag", "<a>\n<b>\n</c>\n</a>", "mismatched tag", 3,
                  3},
        ErrorCase{"BareAmpersand", "<a>\n  <b>&</b></a>",
                  "not well-formed (invalid token)", 2, 7},
        ErrorCase{"TwoRoots", "<a/><b/>", "junk after document element", 1, 5},
        ErrorCase{"DuplicateAttribute", "<a b=\"1\" b=\"2\"/>",
                  "duplicate attribute", 1, 10},
        ErrorCase{"UnboundPrefix", "<p:a/>", "unbound prefix", 1, 1},
        ErrorCase{"AfterUriWithLineFeed",
                  "<r xmlns:v=\"urn:a&#10;b\">\n  <v:a>\n</v:b></r>",
                  "mismatched tag", 3, 3},
        ErrorCase{"UnboundPrefixOnALaterLine", "<r>\n<a>\n  <p:a/></a></r>",
                  "unbound prefix", 3, 3},
        ErrorCase{"LateDeclaration", "  <?xml version='1.0'?><a/>",
                  "XML or text declaration not at start of entity", 1, 3},
        ErrorCase{"InvalidUtf8", "<a>\nok\n\xC3\x28</a>",
                  "not well-formed (invalid token)", 3, 1},
        ErrorCase{"ColumnsCountCharacters", "<a>\xC3\xA9\xE4\xB8\xAD\xFF</a>",
                  "not well-formed (invalid token)", 1, 6},
        ErrorCase{"NulByte", std::string("<a>x\0y</a>", 10),
                  "not well-formed (invalid token)", 1, 5},
        ErrorCase{"UndefinedEntity", "<a>\n x&foo;</a>", "undefined entity", 2,
                  3},
        ErrorCase{"EntityDeclaredAfterUnreadParameterEntity",
                  "<!DOCTYPE a [<!ENTITY % p SYSTEM \"p.ent\"> %p; "
                  "<!ENTITY e \"v\">]>\n<a>x&e;</a>",
                  "undefined entity", 2, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Each entity refers ten times to the one before it, so lol9 stands for 10^9 copies of "lol",
// about 3 GB of text from a document of under 2 KB.
TEST(Entities, AmplificationIsRefused) {
  std::string xml = "<!DOCTYPE lolz [\n<!ENTITY lol0 \"lol\">\n";
  for (int k = 1; k <= 9; ++k) {
    xml += "<!ENTITY lol" + std::to_string(k) + " \"";
    for (int r = 0; r < 10; ++r) xml += "&lol" + std::to_string(k - 1) + ";";
    xml += "\">\n";
  }
  xml += "]>\n<lolz>&lol9;</lolz>";
  Document doc;
  const Status s = parse_xml_buffer(xml, "lol.xml", &doc);
  EXPECT_EQ(s.code(), Status::Code::kBadContent);
  EXPECT_EQ(s.cause(), XML_ErrorString(XML_ERROR_AMPLIFICATION_LIMIT_BREACH));
  // Only the presence of a position is checked, since the exact place depends on when expat's
  // limit trips.
  EXPECT_GT(s.line(), 0);
}

// Nothing outside the document is ever read: not an external general
// entity, not an external DTD, not an external parameter entity.
class ExternalEntities : public testing::Test {
 protected:
  // The targets really exist, so a refusal cannot be due to a missing file. If the DTD were
  // loaded, it would show in two ways: as the value of e and as a default attribute on a.
  void SetUp() override {
    secret_ = write_in(dir_, "secret.txt", "TOPSECRET");
    write_in(
        dir_, "secret.dtd",
        "<!ENTITY e \"TOPSECRET\">\n<!ATTLIST a leak CDATA \"TOPSECRET\">\n");
  }

  void ExpectRefused(const std::string& xml, int line, int column) {
    SCOPED_TRACE(xml);
    const std::string path = write_in(dir_, "doc.xml", xml);
    Document doc;
    const Status s = parse_xml_file(RealDisk(), path, &doc);
    EXPECT_EQ(s.code(), Status::Code::kBadContent);
    EXPECT_EQ(s.cause(), "undefined entity");
    EXPECT_EQ(s.line(), line);
    EXPECT_EQ(s.column(), column);
    // A failed parse leaves the partly built tree in doc, so that tree must be searched for the
    // marker text as well as the message.
    EXPECT_EQ(describe_tree(doc).find("TOPSECRET"), std::string::npos)
        << describe_tree(doc);
    EXPECT_EQ(s.ToString().find("TOPSECRET"), std::string::npos);
  }

  ScratchDir dir_;
  std::string secret_;
};

// The position is that of the reference, not of the declaration. In the second document <a>, <b>,
// "before" and </b> take 16 characters, which puts the & in column 17.
TEST_F(ExternalEntities, GeneralEntityByAbsolutePath) {
  ExpectRefused(
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secret_ + "\">]>\n<a>x&e;y</a>", 2,
      5);
  ExpectRefused("<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret_ +
                    "\">]>\n<a><b>before</b>&e;</a>",
                2, 17);
}

TEST_F(ExternalEntities, GeneralEntityByRelativePathAndPublicId) {
  ExpectRefused("<!DOCTYPE a [<!ENTITY e SYSTEM \"secret.txt\">]>\n<a>&e;</a>",
                2, 4);
  ExpectRefused(
      "<!DOCTYPE a [<!ENTITY e PUBLIC \"-//x//y\" \"secret.txt\">]>"
      "\n<a>\n  &e;</a>",
      3, 3);
}

// With the DTD unread, e counts as undeclared but possibly declared elsewhere, and expat reports a
// skipped entity instead of failing. The parser's own handler turns that into the error; without
// it the reference would vanish silently from the text.
TEST_F(ExternalEntities, DeclaredInExternalDtdOrParameterEntity) {
  ExpectRefused("<!DOCTYPE a SYSTEM \"secret.dtd\">\n<a>&e;</a>", 2, 4);
  ExpectRefused(
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"secret.dtd\"> %p;]>\n<a>&e;</a>", 2,
      4);
}

TEST_F(ExternalEntities, ExternalDtdIsNotReadEvenWithoutReferences) {
  const std::string path = write_in(
      dir_, "doc.xml", "<!DOCTYPE a SYSTEM \"secret.dtd\">\n<a>ok</a>");
  Document doc;
  ASSERT_TRUE(parse_xml_file(RealDisk(), path, &doc).ok());
  EXPECT_EQ(describe_tree(doc), R"(a"ok")");  // no default attribute "leak"
}

TEST(ParseFile, ReadsShortReadsAcrossChunkBoundaries) {
  // A 10-byte unit of 1-, 2-, 3- and 4-byte characters.
  const std::string unit = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  const std::string long_text = [&] {
    std::string s;
    // 20,000 units of 10 bytes make 200,000 bytes, enough to span offsets 65536 and 131072, where
    // the second and third pieces begin.
    for (int k = 0; k < 20000; ++k) s += unit;
    return s;
  }();
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<annotation>\n";
  std::string tail;
  for (int k = 0; k < 2000; ++k) {
    tail += " <object><name n=\"" + unit + "\">" + unit + std::to_string(k) +
            "</name></object>\n";
  }
  tail += "</annotation>\n";
  // Pad so that both chunk boundaries fall inside a multi-byte character of
  // the long text.
  std::string xml;
  // UTF-8 continuation bytes have the form 10xxxxxx. A piece that starts with one has cut a
  // character in two.
  const auto is_continuation = [](char c) { return (c & 0xC0) == 0x80; };
  // Padding shifts the long text one byte at a time. The two boundaries lie 65536 bytes apart,
  // which is 6 modulo the 10-byte unit, so when byte 2 of a unit falls on the first, byte 8 falls
  // on the second, and both are continuation bytes. Ten shifts try each alignment once.
  for (int pad = 0; pad < 10; ++pad) {
    xml = head + "<pad>" + std::string(pad, 'p') + "</pad><long>" + long_text +
          "</long>\n" + tail;
    if (is_continuation(xml[65536]) && is_continuation(xml[131072])) break;
  }
  ASSERT_TRUE(is_continuation(xml[65536]) && is_continuation(xml[131072]));
  ASSERT_GT(xml.size(), 3u * 65536);

  ScratchDir dir;
  const std::string path = write_in(dir, "big.xml", xml);
  ShortReadDisk short_reads;
  Document from_short_reads;
  ASSERT_TRUE(parse_xml_file(short_reads, path, &from_short_reads).ok());
  Document from_real_disk;
  ASSERT_TRUE(parse_xml_file(RealDisk(), path, &from_real_disk).ok());

  // No call returns more than 7 bytes, so fewer calls could not have delivered the file.
  EXPECT_GT(short_reads.calls, xml.size() / 7);
  // The pieces of this file all yield elements or text, so the piece size stays at 64 KiB and does
  // not double.
  EXPECT_LE(short_reads.largest_request, 65536u);
  for (const Document* doc : {&from_short_reads, &from_real_disk}) {
    const Id root = doc->root();
    EXPECT_EQ(doc->text(doc->find(root, "long")), long_text);
    const std::vector<Id> objects = doc->find_all(root, "object");
    ASSERT_EQ(objects.size(), 2000u);
    const Id name = doc->find(objects[1999], "name");
    EXPECT_EQ(doc->text(name), unit + "1999");
    EXPECT_EQ(doc->str(doc->attribute(name, 0).value), unit);
  }
  EXPECT_EQ(describe_tree(from_short_reads), describe_tree(from_real_disk));
}

// The start tag is a single token of some 10 MB that yields no event until it is complete, so the
// piece size doubles each time. Eight pieces (64 KiB times 1, 2, 4 up to 128) cover the file,
// against 153 of fixed size, each of which could make expat scan the token again from its start.
TEST(ParseFile, HugeAttributeValue) {
  const std::string value(10'000'000, 'v');
  ScratchDir dir;
  const std::string path =
      write_in(dir, "attr.xml", "<a k=\"" + value + "\"><b>x</b></a>");
  Document doc;
  ASSERT_TRUE(parse_xml_file(RealDisk(), path, &doc).ok());
  EXPECT_EQ(doc.str(doc.attribute(doc.root(), 0).value), value);
  EXPECT_EQ(doc.text(doc.find(doc.root(), "b")), "x");
}

TEST(ParseFile, ReadErrorIsAnIoError) {
  ScratchDir dir;
  const std::string path =
      write_in(dir, "a.xml", "<a>" + std::string(100, 'x') + "</a>");
  // The file has 107 bytes and reads bring at most 16, so the third read comes after 32 bytes,
  // well inside the text.
  FailingReadDisk disk(3);
  Document doc;
  const Status s = parse_xml_file(disk, path, &doc);
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.error_number(), EIO);
  EXPECT_EQ(s.path(), path);
}

// Counts reads, and runs `on_read` (when set) before each one.
class WatchedReadDisk : public TestDisk {
 public:
  ssize_t Read(int fd, void* buf, size_t count) override {
    ++reads;
    // Called after the count goes up and before the real read, so a callback sees reads == 1 on
    // the first read, and what it does to the file is visible to that same read.
    if (on_read) on_read(fd);
    return TestDisk::Read(fd, buf, count);
  }
  int Fstat(int fd, struct stat* st) override {
    const int r = TestDisk::Fstat(fd, st);
    // The first fstat is the one taken before reading. Later ones report a change time one
    // nanosecond on with the size untouched, which imitates a file overwritten in place by content
    // of equal length.
    if (r == 0 && ++fstats > 1 && ctime_moves) ++st->st_ctim.tv_nsec;
    return r;
  }
  int reads = 0;
  int fstats = 0;
  bool ctime_moves = false;  // every fstat after the first sees a later one
  std::function<void(int)> on_read;
};

// An annotation beyond the limit fails at once by its size, before a byte
// is read: a sparse one costs nothing to make at the real limit.
TEST(ParseFile, AnAnnotationBeyondTheLimitFailsBeforeItIsRead) {
  ScratchDir dir;
  const std::string path = write_in(dir, "big.xml", "<a/>");
  // The limit itself is still allowed: a file of exactly 64 MiB passes the size check and is read,
  // one byte more is not.
  for (const uint64_t size : {kMaxAnnotationBytes, kMaxAnnotationBytes + 1}) {
    SCOPED_TRACE(size);
    // Extending "<a/>" with truncate fills the rest with NULs that need no disk space on file
    // systems with sparse files. The NULs are not legal XML, so the parse stops at them.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    WatchedReadDisk disk;
    Document doc;
    const Status s = parse_xml_file(disk, path, &doc);
    if (size == kMaxAnnotationBytes) {
      // Read, and refused for its NULs, not for its size.
      EXPECT_EQ(s.cause(), "not well-formed (invalid token)") << s.ToString();
      EXPECT_GT(disk.reads, 0);
    } else {
      EXPECT_EQ(s.code(), Status::Code::kBadContent);
      EXPECT_EQ(s.ToString(), path + ": annotation larger than 64 MiB");
      EXPECT_EQ(disk.reads, 0);
    }
  }
}

// One that grows past the limit while it is read fails once the bytes
// read pass it, and one that changes in any other way while it is read
// (its size, or only its change time) fails once it is read.
TEST(ParseFile, AnAnnotationThatChangesWhileItIsReadFails) {
  ScratchDir dir;
  const std::string xml =
      "<a><object>" + std::string(100000, 'x') + "</object></a>";
  // Spaces after the root element are legal, so a document that grows by them stays well-formed,
  // and only the comparison of the file before and after can tell. A failed ASSERT in here leaves
  // the lambda, not the test.
  const auto append = [](int fd, size_t bytes) {
    const std::string more(bytes, ' ');
    ASSERT_EQ(::pwrite(fd, more.data(), more.size(), ::lseek(fd, 0, SEEK_END)),
              static_cast<ssize_t>(more.size()));
  };
  struct Case {
    const char* name;
    std::function<void(int)> on_read;  // on the first read
    bool ctime_moves;
    std::string error;
  };
  // The document has 100,024 bytes and the limit is 1 MiB. Adding 3 MiB takes the bytes read past
  // the limit, and that error is kept without checking for changes. Cutting to 60,000 bytes leaves
  // the elements unclosed, but the parser replaces the syntax error by the report of the change,
  // since the fault is not in either version of the file.
  const Case cases[] = {
      {"grows past the limit", [&](int fd) { append(fd, 3 << 20); }, false,
       ": annotation larger than 1 MiB"},
      {"grows", [&](int fd) { append(fd, 10); }, false,
       ": changed while it was being read"},
      {"cut short", [](int fd) { ASSERT_EQ(::ftruncate(fd, 60000), 0); }, false,
       ": changed while it was being read"},
      {"written over", nullptr, true, ": changed while it was being read"},
      {"unchanged", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_in(dir, "a.xml", xml);
    // The file is written through a descriptor of its own: the parser's
    // is read-only.
    const int writer = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    WatchedReadDisk disk;
    disk.ctime_moves = c.ctime_moves;
    if (c.on_read) {
      disk.on_read = [&](int) {
        // Acts once only, so that each case makes a single change however many reads follow.
        if (disk.reads == 1) c.on_read(writer);
      };
    }
    Document doc;
    const Status s = parse_xml_file_limited(disk, path, &doc, 1 << 20);
    ::close(writer);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.ToString();
    } else {
      EXPECT_EQ(s.ToString(), path + c.error);
    }
  }
}

TEST(ParseFile, MissingFileIsAnIoError) {
  ScratchDir dir;
  Document doc;
  const Status s = parse_xml_file(RealDisk(), (dir / "none.xml"), &doc);
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.error_number(), ENOENT);
}

TEST(ParseFile, ErrorsAreReportedWithPath) {
  ScratchDir dir;
  const std::string path = write_in(dir, "bad.xml", "<a>\n<b></a>");
  Document doc;
  const Status s = parse_xml_file(RealDisk(), path, &doc);
  EXPECT_EQ(s.ToString(), path + ":2:6: mismatched tag");
}

// A FIFO would block a reader until some writer opens it; the parse must
// refuse it at once, as it does any other file that is not regular.
TEST(ParseFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  ScratchDir dir;
  const std::string fifo = (dir / "pipe.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    // Parses on another thread so that an open that blocks becomes a failed test after ten seconds
    // instead of a hanging one. The path is captured by value, so the task does not depend on the
    // loop variable.
    auto pending = std::async(std::launch::async, [path] {
      Document doc;
      return parse_xml_file(RealDisk(), path, &doc);
    });
    if (pending.wait_for(std::chrono::seconds(10)) !=
        std::future_status::ready) {
      ADD_FAILURE() << "parse blocked";
      ::close(::open(path.c_str(), O_RDWR));  // let the blocked open return
    }
    const Status s = pending.get();
    EXPECT_EQ(s.code(), Status::Code::kRefused);
    EXPECT_EQ(s.cause(), "not a regular file");
    // The refusal is the program's own decision, not a failed system call, so no errno goes with
    // it.
    EXPECT_EQ(s.error_number(), 0);
  }
}

// Writes each 16-bit unit in the chosen byte order after the byte order mark: U+4E2D becomes 4E 2D
// or 2D 4E. A character beyond U+FFFF is already two units in the u16string and needs no special
// case. The result holds zero bytes, so it must be handled with its length.
std::string Utf16WithBom(const std::u16string& text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8);
    const char lo = static_cast<char>(c & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(Encodings, Utf16WithByteOrderMark) {
  // The declaration says UTF-16 without a byte order, which leaves the mark to settle it. Both
  // orders must give the same tree in UTF-8, with U+1F600 as a single four-byte character.
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      u"<a n=\"caf\u00E9\">\u4E2D\U0001F600<b>x</b></a>";
  const std::string expected =
      "a[n=\"caf\xC3\xA9\"]\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"(b\"x\")";
  ScratchDir dir;
  for (bool big_endian : {false, true}) {
    const std::string bytes = Utf16WithBom(text, big_endian);
    EXPECT_EQ(parse_and_describe(bytes), expected);
    Document doc;
    ASSERT_TRUE(
        parse_xml_file(RealDisk(), write_in(dir, "u16.xml", bytes), &doc).ok());
    EXPECT_EQ(describe_tree(doc), expected);
  }
}

// The lone byte E9 is invalid as UTF-8 but is the letter U+00E9 in ISO-8859-1, and it must reach
// the tree as C3 A9.
TEST(Encodings, Latin1Declared) {
  EXPECT_EQ(parse_and_describe("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                               "<a>caf\xE9</a>"),
            "a\"caf\xC3\xA9\"");
}

// One Document is reused from file to file, small and large alike.
TEST(Reuse, LargeThenSmallThenLargeDocuments) {
  std::string large = "<r>";
  for (int k = 0; k < 70000; ++k)
    large += "<object>" + std::to_string(k) + "</object>";
  large += "</r>";
  Document doc;
  // The second round parses the large document right after the small one, so storage that was
  // cleared and partly refilled has to grow back to 70,000 objects.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(parse_xml_buffer(large, "large.xml", &doc).ok());
    const std::vector<Id> objects = doc.find_all(doc.root(), "object");
    ASSERT_EQ(objects.size(), 70000u);
    EXPECT_EQ(doc.text(objects[69999]), "69999");
    ASSERT_TRUE(
        parse_xml_buffer("<s a=\"1\">t<u/></s>", "small.xml", &doc).ok());
    EXPECT_EQ(describe_tree(doc), R"(s[a="1"]"t"(u))");
  }
  // A failed parse leaves nothing behind for the next one, from a buffer or
  // from a file.
  EXPECT_FALSE(parse_xml_buffer("<x><y>", "bad.xml", &doc).ok());
  ASSERT_TRUE(parse_xml_buffer("<z/>", "z.xml", &doc).ok());
  EXPECT_EQ(describe_tree(doc), "z");
  EXPECT_EQ(doc.element(doc.root()).parent, Document::kNone);
  ScratchDir dir;
  EXPECT_FALSE(
      parse_xml_file(RealDisk(), write_in(dir, "bad.xml", "<x><y>"), &doc)
          .ok());
  ASSERT_TRUE(
      parse_xml_file(RealDisk(), write_in(dir, "w.xml", "<w>1</w>"), &doc)
          .ok());
  EXPECT_EQ(describe_tree(doc), R"(w"1")");
  EXPECT_EQ(doc.element(doc.root()).parent, Document::kNone);
}

}  // namespace
}  // namespace annosift
