/*
 * Builds run pictures in memory, renders them to HTML and checks the resulting string; image paths
 * are plain text here, and no image file is opened. Two small builders make the objects and
 * entries that the tests feed to a RunPicture, whose setters add the context, error, duplicate
 * groups and extra sections before render_page turns it into one string. Two search helpers then
 * count fragments or cut one gallery out of that string. Many expectations quote the markup byte
 * for byte, so a changed attribute order, colour, number format or line break in the page must be
 * matched here.
 */
#include "picture/html_page.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/picture_objects.h"

namespace annosift {
namespace {

using Outcome = EntryOutcome;
using State = PictureObject::State;

// A removed object's reason, or a changed one's kind, by its name.
PictureObject object(std::string label, double xmin, double ymin, double xmax,
                     double ymax, State state = State::kept,
                     std::string_view why = "") {
  PictureObject o;
  o.label = std::move(label);
  o.box = PictureObject::Box{xmin, ymin, xmax, ymax};
  o.state = state;
  // The name in `why` is looked up according to the state, since reasons and kinds of change are
  // separate enumerations. For a kept object it is not looked at.
  if (state == State::removed) o.reason = reason_named(why);
  if (state == State::changed) o.change = change_named(why);
  return o;
}

// The entry starts as copied, with no error and an image size of 200 x 100. Tests that need
// another outcome or an error set those fields on the returned value, and pass std::nullopt for an
// entry whose image size is unknown.
PictureEntry entry(std::string image, std::vector<PictureObject> objects,
                   std::optional<PictureSize> size = PictureSize{200, 100}) {
  return {Outcome::copied, std::move(image), "", size, std::move(objects), ""};
}

// The search goes on one byte after each hit, not after its end, so overlapping hits count too:
// "aa" is found twice in "aaa". The needles used below cannot overlap themselves, so there the
// result is the plain number of occurrences.
size_t count_of(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != text.npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// The gallery section under `heading`, or "" when there is none.
std::string gallery(const std::string& page, const std::string& heading) {
  // The closing tag is part of the needle, so a heading matches whole and not as the start of a
  // longer one. The heading is compared with the rendered markup, so one holding & or < would have
  // to be passed in its escaped form.
  const size_t h2 = page.find("<h2>" + heading + "</h2>");
  if (h2 == page.npos) return "";
  // The section's opening tag lies before its heading, hence the search backwards from there for
  // the nearest one.
  const size_t start = page.rfind("<section class=\"gallery\"", h2);
  if (start == page.npos) return "";
  // The result stops short of the closing tag. Were there no closing tag, npos - start would still
  // be longer than what is left, and substr would give the rest of the page.
  return page.substr(start, page.find("</section>", start) - start);
}

// Escaping is not idempotent: "&amp;" becomes "&amp;amp;", so text must be escaped exactly once on
// its way to the page. Bytes outside ASCII pass through unchanged, which the page's utf-8 charset
// makes readable.
TEST(EscapeHtml, EscapesWhatCouldEndTextOrAnAttribute) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"cat", "cat"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {"\"x\" 'y'", "&quot;x&quot; &#39;y&#39;"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_html(c.text), c.escaped);
}

// The path separator and dots stay, so "../" still climbs a directory. A percent sign in a file
// name becomes %25, or a browser would decode it as the start of an escape; '#' and '?' would
// otherwise end the path. A UTF-8 letter is encoded byte by byte, in upper-case hex: the two bytes
// of the accented e give %C3%A9.
TEST(ImageHref, PercentEncodesAllButPlainBytes) {
  const struct {
    const char* image;
    const char* href;
  } cases[] = {
      {"JPEGImages/a.jpg", "JPEGImages/a.jpg"},
      {"../voc/JPEGImages/a.jpg", "../voc/JPEGImages/a.jpg"},
      {"../my data/JPEGImages/a b.jpg", "../my%20data/JPEGImages/a%20b.jpg"},
      {"JPEGImages/#1?%.jpg", "JPEGImages/%231%3F%25.jpg"},
      {"JPEGImages/caf\xc3\xa9-~_.jpg", "JPEGImages/caf%C3%A9-~_.jpg"},
      {"JPEGImages/\"><x", "JPEGImages/%22%3E%3Cx"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_href(c.image), c.href) << c.image;
}

// One string of markup goes into every text the test can set, so a single place that forgets to
// escape puts a raw "<script" on the page and fails the search below. A new text field in the
// picture should be filled here as well.
TEST(RenderPage, IsOneDocumentThatLoadsNothingFromElsewhere) {
  RunPicture picture;
  const std::string evil = "<script>alert(1)</script>";
  // One object in each state, so that the label passes through the removed gallery, the changed
  // gallery and the table of labels.
  picture.add(entry("JPEGImages/" + evil + ".jpg",
                    {object(evil, 1, 1, 5, 5, State::removed, "invalid"),
                     object(evil, 1, 1, 50, 50, State::changed, "clipped"),
                     object(evil, 1, 1, 50, 50)}));
  PictureEntry skipped = entry(evil, {});
  skipped.outcome = Outcome::annotation_unusable;
  skipped.error = evil;
  picture.add(skipped);
  picture.set_error(evil);
  picture.set_context({evil, evil, {evil}, evil, evil});
  picture.set_groups(
      {{true, 0, true, false, {{evil, evil, evil, true, evil}}}});
  picture.add_section({"s", evil, evil, {evil}, {{evil}}});
  const std::string page = render_page(picture);

  // rfind with position 0 can match at the very start only, which makes this a test for a prefix.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  // 15 is the length of the closing text: seven characters for each of the two tags and one for
  // the line break.
  EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), page.npos);
  // "://" rules out an absolute URL anywhere, even a namespace declaration on the inline SVG,
  // which HTML does not need. "url(" and "@import" cover what a style sheet could load.
  for (const char* outside : {"<script", "<link", "://", "url(", "@import",
                              "<iframe", "<object", "<embed"}) {
    EXPECT_EQ(page.find(outside), page.npos) << outside;
  }
  // The label, the image path, the error of the skipped entry, the run's
  // error, its context, a group's image and a section: all shown, all as
  // text.
  EXPECT_GE(count_of(page, "&lt;script&gt;alert(1)&lt;/script&gt;"), 20u);
  EXPECT_NE(page.find("<th>&lt;script&gt;alert(1)&lt;/script&gt;</th>"),
            page.npos);
  EXPECT_NE(page.find("The run failed: &lt;script&gt;"), page.npos);
}

// The outcome annotation_unusable is shown as "skipped". The first row is the sum of the others:
// 1,234 copied, 2 missing, 1 with all labels removed and 1 skipped make 1,238. The picture is
// rendered again after each later addition, so rendering must leave it fit to be added to.
TEST(RenderPage, GivesTheEntriesPerOutcome) {
  RunPicture picture;
  for (int i = 0; i < 1234; ++i) picture.add(entry("a.jpg", {}));
  const Outcome others[] = {Outcome::image_missing, Outcome::image_missing,
                            Outcome::all_labels_removed,
                            Outcome::annotation_unusable};
  for (Outcome outcome : others) {
    PictureEntry other = entry("a.jpg", {});
    other.outcome = outcome;
    picture.add(other);
  }
  const std::string page = render_page(picture);
  EXPECT_NE(page.find("<table id=\"outcomes\">\n"
                      "<tr><th>entries</th><td class=\"n\">1,238</td></tr>\n"
                      "<tr><th>copied</th><td class=\"n\">1,234</td></tr>\n"
                      "<tr><th>image missing</th><td class=\"n\">2</td></tr>\n"
                      "<tr><th>all labels removed</th><td class=\"n\">1</td>"
                      "</tr>\n"
                      "<tr><th>skipped</th><td class=\"n\">1</td></tr>\n"
                      "</table>"),
            page.npos)
      << page;
  // No error was set, so the page has no error paragraph, and an outcome that never came up has no
  // row rather than a row of zero.
  EXPECT_EQ(page.find("class=\"error\""), page.npos);
  EXPECT_EQ(page.find("kept empty"), page.npos);
  // Under --keep-empty, a row of its own after the entries dropped.
  PictureEntry kept_empty = entry("b.jpg", {});
  kept_empty.outcome = Outcome::kept_empty;
  picture.add(kept_empty);
  EXPECT_NE(render_page(picture).find(
                "<tr><th>all labels removed</th><td class=\"n\">1</td>"
                "</tr>\n"
                "<tr><th>kept empty</th><td class=\"n\">1</td></tr>\n"
                "<tr><th>skipped</th><td class=\"n\">1</td></tr>\n"),
            page.npos);
  // Copies dropped are a row of their own, only when there are any.
  EXPECT_EQ(page.find("duplicates dropped"), page.npos);
  PictureEntry copy = entry("a.jpg", {});
  copy.outcome = Outcome::duplicate_image;
  picture.add(copy);
  EXPECT_NE(render_page(picture).find(
                "<tr><th>skipped</th><td class=\"n\">1</td></tr>\n"
                "<tr><th>duplicates dropped</th><td class=\"n\">1</td></tr>\n"
                "</table>"),
            page.npos);
}

// A changed object counts as kept and once more under changed, so read is kept plus the removals:
// 1,001 + 1 + 1 = 1,003 in the total row. The dog row reads 2 objects from the first entry and 999
// from the loop, of which 1 was removed, leaving 1,000 kept.
TEST(RenderPage, TablesTheLabelsWithAColumnPerReasonMet) {
  RunPicture picture;
  picture.add(entry(
      "a.jpg", {object("dog", 0, 0, 10, 10),
                object("dog", 0, 0, 0, 10, State::removed, "invalid"),
                object("", 0, 0, 10, 10, State::changed, "clipped"),
                object("cat", 0, 0, 10, 1, State::removed, "extreme_aspect")}));
  for (int i = 0; i < 999; ++i) {
    picture.add(entry("b.jpg", {object("dog", 0, 0, 10, 10)}));
  }
  const std::string page = render_page(picture);
  const size_t table = page.find("<table id=\"labels\">");
  ASSERT_NE(table, page.npos);
  // The row without a label comes first, as the empty string sorts before the others. The column
  // of extreme_aspect precedes that of invalid although invalid was met first, so the order of the
  // columns does not follow the input.
  EXPECT_EQ(
      page.substr(table, page.find("</table>", table) - table),
      "<table id=\"labels\">\n<thead><tr><th>label</th><th class=\"n\">read"
      "</th><th class=\"n\">kept</th><th class=\"n\">removed: extreme_aspect"
      "</th><th class=\"n\">removed: invalid</th><th class=\"n\">changed</th>"
      "</tr></thead>\n<tbody>\n"
      "<tr><th><em>(no label)</em></th><td class=\"n\">1</td><td class=\"n\">"
      "1</td><td class=\"n\">0</td><td class=\"n\">0</td><td class=\"n\">1"
      "</td></tr>\n"
      "<tr><th>cat</th><td class=\"n\">1</td><td class=\"n\">0</td><td "
      "class=\"n\">1</td><td class=\"n\">0</td><td class=\"n\">0</td></tr>\n"
      "<tr><th>dog</th><td class=\"n\">1,001</td><td class=\"n\">1,000</td>"
      "<td class=\"n\">0</td><td class=\"n\">1</td><td class=\"n\">0</td>"
      "</tr>\n</tbody>\n"
      "<tfoot><tr><th>total</th><td class=\"n\">1,003</td><td class=\"n\">"
      "1,001</td><td class=\"n\">1</td><td class=\"n\">1</td><td class=\"n\">"
      "1</td></tr></tfoot>\n");
}

TEST(RenderPage, DrawsEveryBoxOverTheImageScaledToTheThumbnail) {
  RunPicture picture;
  // The default 200 x 100 image is drawn 240 wide, a scale of 1.2. Font sizes are given in image
  // units and so divided by that scale: 11 / 1.2 is 9.16667 for the labels, 13 / 1.2 is 10.8333
  // for the notice. The notice stands before the image in the SVG, and later elements paint over
  // earlier ones, so a loaded image covers it.
  picture.add(
      entry("../voc/JPEGImages/a b.jpg",
            {object("dog", 10, 20, 50, 60),
             object("cat", 30, 40, 30, 90, State::removed, "invalid"),
             object("dog", 100, 10, 200, 30, State::changed, "clipped")}));
  const std::string page = render_page(picture);
  // The gallery is chosen by one object's removal, but the entry appears in it with all three of
  // its objects, the kept and the changed one included.
  const std::string invalid = gallery(page, "Removed: invalid");
  ASSERT_NE(invalid, "");
  EXPECT_EQ(count_of(invalid, "<figure class=\"entry\">"), 1u);
  // 200 x 100 drawn 240 x 120; the font and stroke stay the same on screen.
  EXPECT_NE(invalid.find("<svg width=\"240\" height=\"120\" viewBox=\"0 0 200 "
                         "100\" preserveAspectRatio=\"none\" font-size=\"9."
                         "16667\" stroke-width=\"2\" fill=\"none\">"
                         "<text class=\"notice\" x=\"100\" y=\"50\" "
                         "font-size=\"10.8333\" text-anchor=\"middle\" "
                         "fill=\"#9a6700\" stroke=\"none\" "
                         "font-weight=\"bold\">image not found"
                         "</text>"
                         "<image href=\"../voc/JPEGImages/a%20b.jpg\" "
                         "width=\"200\" height=\"100\""),
            invalid.npos)
      << invalid;
  // The path goes from the top left corner right to xmax, down to ymax, back to xmin and closes.
  // The coordinates are those of the box in image pixels; the viewBox does the scaling.
  EXPECT_NE(invalid.find("<path class=\"kept\" d=\"M10 20H50V60H10Z\" "
                         "stroke=\"#0969da\""),
            invalid.npos);
  // A box of no width still shows, as a line.
  EXPECT_NE(invalid.find("<path class=\"removed\" d=\"M30 40H30V90H30Z\" "
                         "stroke=\"#cf222e\""),
            invalid.npos);
  EXPECT_NE(invalid.find("<path class=\"changed\" d=\"M100 10H200V30H100Z\" "
                         "stroke=\"#8250df\""),
            invalid.npos);
  // The title, shown on hovering, leaves out the coordinates, while the list under the image gives
  // them.
  EXPECT_NE(invalid.find("<title>cat: removed, invalid</title>"), invalid.npos);
  EXPECT_NE(invalid.find("<li class=\"removed\">cat: removed, invalid (30, "
                         "40, 30, 90)</li>"),
            invalid.npos);
  // The address is percent-encoded and the visible text is not, so the reader sees the path with
  // its space. The entry's outcome follows in brackets.
  EXPECT_NE(invalid.find("<a href=\"../voc/JPEGImages/a%20b.jpg\">"
                         "../voc/JPEGImages/a b.jpg</a> (copied)"),
            invalid.npos);
  // The same entry shows for its change.
  EXPECT_EQ(count_of(gallery(page, "Changed: clipped"), "<path "), 3u);
}

TEST(RenderPage, FramesAnEntryAroundItsBoxesWithoutTheImageSize) {
  RunPicture picture;
  PictureObject unread = object("cat", 0, 0, 1, 1, State::removed, "invalid");
  // An object whose box is unknown, which can be listed but not drawn.
  unread.box.reset();
  picture.add(entry(
      "a.jpg",
      {object("dog", -20, 10, 380, 110, State::removed, "outside"), unread},
      std::nullopt));
  const std::string page = render_page(picture);
  const std::string outside = gallery(page, "Removed: outside");
  EXPECT_EQ(outside.find("<image"), outside.npos);
  // The frame takes in the origin as well as the box: x runs from -20 to 380, y from 0 and not
  // from 10 down to 110, so 400 x 110. At 240 wide the height is 110 * 240 / 400 = 66.
  EXPECT_NE(outside.find("<svg width=\"240\" height=\"66\" viewBox=\"-20 0 "
                         "400 110\""),
            outside.npos)
      << outside;
  EXPECT_EQ(count_of(outside, "<path "), 1u);
  // An entry without its image shows its boxes alone.
  picture.add(
      entry("", {object("dog", 0, 0, 10, 10, State::removed, "too_small")}));
  // The path is empty here although the size is the default one, so a known size alone must not
  // bring an image element or a link.
  const std::string too_small =
      gallery(render_page(picture), "Removed: too_small");
  EXPECT_EQ(too_small.find("<image"), too_small.npos);
  EXPECT_EQ(too_small.find("href"), too_small.npos);
  EXPECT_NE(too_small.find("<em>(no image)</em> (copied)"), too_small.npos);
  EXPECT_EQ(count_of(too_small, "<path "), 1u);
  // The object without a box is listed, not drawn.
  EXPECT_NE(outside.find("<li class=\"removed\">cat: removed, invalid</li>"),
            outside.npos);
}

// Entries are shown in the order they were added, so 0 to 23 are in and 24 is the first left out,
// while the line above them still counts all 30. The cap holds per gallery: the entry added last
// still appears under its own reason.
TEST(RenderPage, ShowsTheFirstEntriesOfEachGallery) {
  RunPicture picture;
  for (int i = 0; i < 30; ++i) {
    picture.add(
        entry("JPEGImages/" + std::to_string(i) + ".jpg",
              {object("dog", 0, 0, 1, 100, State::removed, "extreme_aspect")}));
  }
  picture.add(entry("JPEGImages/x.jpg",
                    {object("dog", 0, 0, 1, 0, State::removed, "invalid")}));
  const std::string page = render_page(picture);
  const std::string extreme = gallery(page, "Removed: extreme_aspect");
  EXPECT_NE(extreme.find("<p>30 entries, the first 24 shown</p>"),
            extreme.npos);
  EXPECT_EQ(count_of(extreme, "<figure class=\"entry\">"), 24u);
  EXPECT_NE(extreme.find("JPEGImages/23.jpg"), extreme.npos);
  EXPECT_EQ(extreme.find("JPEGImages/24.jpg"), extreme.npos);
  const std::string invalid = gallery(page, "Removed: invalid");
  EXPECT_NE(invalid.find("<p>1 entry</p>"), invalid.npos);
  EXPECT_EQ(count_of(invalid, "<figure class=\"entry\">"), 1u);
  // The capital letter matters: the table of labels, too, has "removed: invalid" as a column
  // heading, and only the galleries write "Removed:".
  EXPECT_LT(page.find("Removed: extreme_aspect"),
            page.find("Removed: invalid"));
  EXPECT_EQ(page.find("Changed:"), page.npos);
}

// Five entries more than the cap are added, so the list must stop at the cap and the line after it
// give the remaining 5. Without a skipped entry the section is left out altogether.
TEST(RenderPage, ListsTheFirstSkippedEntries) {
  RunPicture picture;
  picture.add(entry("a.jpg", {}));
  EXPECT_EQ(render_page(picture).find("Skipped entries"), std::string::npos);
  for (size_t i = 0; i < RunPicture::kSkippedShown + 5; ++i) {
    PictureEntry skipped =
        entry("JPEGImages/" + std::to_string(i) + ".jpg", {});
    skipped.outcome = Outcome::annotation_unusable;
    skipped.error = "Annotations/" + std::to_string(i) + ".xml: no root";
    picture.add(skipped);
  }
  const std::string page = render_page(picture);
  const size_t section = page.find("<section id=\"skipped\">");
  ASSERT_NE(section, page.npos);
  // This runs to the end of the page, not of the section, so the count of rows below would also
  // take in rows of that form from anything rendered after it.
  const std::string skipped = page.substr(section);
  EXPECT_EQ(count_of(skipped, "<tr><td>"), RunPicture::kSkippedShown);
  EXPECT_NE(skipped.find("<tr><td>JPEGImages/0.jpg</td><td>Annotations/"
                         "0.xml: no root</td></tr>"),
            skipped.npos);
  EXPECT_NE(skipped.find("<p>and 5 more</p>"), skipped.npos);
}

// The bins for sizes and ratios grow by the square root of two: 8 to 11.3 to 16, 256 to 362.
// Widths 10 and 10 share a bin and 300 falls far from it; heights 10 and 12 part at 11.3. The
// ratio 10 / 12 = 0.83 lies between 1/1.41 and 1, and 300 / 1 goes to the open bin from 64 up.
TEST(RenderPage, ChartsKeptAgainstRemovedPerBin) {
  RunPicture picture;
  picture.add(
      entry("a.jpg",
            {object("dog", 0, 0, 10, 10), object("dog", 0, 0, 10, 12),
             object("dog", 0, 0, 300, 1, State::removed, "extreme_aspect")}));
  const std::string page = render_page(picture);
  for (const char* title :
       {"Box width, px", "Box height, px", "Aspect ratio, width / height",
        "Objects per entry"}) {
    EXPECT_NE(page.find(std::string("<title>") + title + "</title>"), page.npos)
        << title;
  }
  // Widths: both kept boxes in one bin, the removed one in another.
  EXPECT_NE(page.find("<title>8 to 11.3: 2 kept</title>"), page.npos);
  EXPECT_NE(page.find("<title>256 to 362: 1 removed</title>"), page.npos);
  EXPECT_NE(page.find("<title>11.3 to 16: 1 kept</title>"), page.npos);
  EXPECT_NE(page.find("<title>1/1.41 to 1: 1 kept</title>"), page.npos);
  EXPECT_NE(page.find("<title>64 or more: 1 removed</title>"), page.npos);
  // The entry counts once in each half of the chart of objects per entry: at 2 for its kept
  // objects and at 1 for its removed one.
  EXPECT_NE(page.find("<title>2: 1 kept</title>"), page.npos);
  EXPECT_NE(page.find("<title>1: 1 removed</title>"), page.npos);
  // Empty bins draw no bar.
  EXPECT_EQ(page.find(": 0 kept</title>"), page.npos);
  EXPECT_EQ(page.find(": 0 removed</title>"), page.npos);
  // 30 bins over 480 px: the tallest bar fills its half of the chart.
  EXPECT_NE(page.find("<rect x=\"183\" y=\"30\" width=\"14\" height=\"90\" "
                      "fill=\"#0969da\"><title>8 to 11.3: 2 kept</title>"),
            page.npos)
      << page;
  // The axis labels: a ratio below one is written as a fraction, and "20+" marks a bin that also
  // takes in all larger counts.
  EXPECT_NE(page.find(">1/64</text>"), page.npos);
  EXPECT_NE(page.find(">16384</text>"), page.npos);
  EXPECT_NE(page.find(">20+</text>"), page.npos);
}

// Guards the bound on the page's size: anything kept per entry would show at once at this number.
// The five labels and six reasons recur throughout, so the labels table stays small while every
// gallery overflows its cap.
TEST(RenderPage, StaysSmallForAMillionEntries) {
  RunPicture picture;
  const char* const labels[] = {"cat", "dog", "person", "car", "bicycle"};
  const char* const reasons[] = {"invalid", "extreme_aspect", "too_small",
                                 "outside", "class",          "duplicate"};
  // One entry is built once and altered in the loop, which spares building a million of them. Its
  // third object is removed in every round, so no entry counts as kept as it was.
  PictureEntry fed =
      entry("", {object("", 10, 10, 110, 60), object("", 20, 20, 30, 300),
                 object("", 5, 5, 5, 5, State::removed, "invalid")});
  for (int i = 0; i < 1000000; ++i) {
    fed.outcome =
        i % 1000 == 999 ? Outcome::annotation_unusable : Outcome::copied;
    fed.image = "JPEGImages/" + std::to_string(i) + ".jpg";
    fed.error =
        fed.outcome == Outcome::annotation_unusable ? "mismatched tag" : "";
    for (size_t j = 0; j < fed.objects.size(); ++j) {
      fed.objects[j].label = labels[(i + j) % 5];
    }
    fed.objects[1].state = i % 7 == 0 ? State::changed : State::kept;
    fed.objects[1].change = ChangeKind::clipped;
    fed.objects[2].reason = reason_named(reasons[i % 6]);
    picture.add(fed);
  }
  const std::string page = render_page(picture);
  EXPECT_LT(page.size(), 5u << 20);
  EXPECT_NE(page.find("<tr><th>entries</th><td class=\"n\">1,000,000</td>"),
            page.npos);
  // Six galleries for the reasons and one for the clipped boxes, each full. There is no sample of
  // kept entries to add to them, since every entry lost an object.
  EXPECT_EQ(count_of(page, "<figure class=\"entry\">"),
            7 * RunPicture::kGalleryEntries);
  // Every thousandth entry is skipped, 1,000 in all, so this list reaches its cap too.
  EXPECT_EQ(count_of(page, "<tr><td>JPEGImages/"), RunPicture::kSkippedShown);
}

// The options are quoted as a shell would need them: plain words stay bare, while a word with a
// space or a quote, or an empty one, goes into single quotes. A quote inside closes the quoting,
// stands escaped and opens it again, so it's becomes 'it'\''s'. HTML escaping comes after that and
// turns each quote into &#39;.
TEST(RenderPage, OpensWithWhereAndHowTheRunRan) {
  RunPicture picture;
  picture.set_context({"data/voc 2012",
                       "/tmp/out",
                       {"-q", "--html", "pages/run.html", "--classes=a b",
                        "--rename=it's=its", ""},
                       "2027-01-03 15:24:54 UTC",
                       "0.9.1"});
  const std::string page = render_page(picture);
  const size_t table = page.find("<table id=\"run\">");
  ASSERT_NE(table, page.npos);
  // Before anything else the page tells.
  EXPECT_LT(table, page.find("<h2>"));
  EXPECT_EQ(
      page.substr(table, page.find("</table>", table) - table),
      "<table id=\"run\">\n"
      "<tr><th>input</th><td>data/voc 2012</td></tr>\n"
      "<tr><th>output</th><td>/tmp/out</td></tr>\n"
      "<tr><th>options</th><td>-q --html pages/run.html "
      "&#39;--classes=a b&#39; &#39;--rename=it&#39;\\&#39;&#39;s=its&#39; "
      "&#39;&#39;</td></tr>\n"
      "<tr><th>started</th><td>2027-01-03 15:24:54 UTC</td></tr>\n"
      "<tr><th>annosift</th><td>0.9.1</td></tr>\n");
  EXPECT_NE(page.find("<p id=\"links\">"), page.npos);
  RunPicture plain;
  // With no options the row says so instead of staying blank.
  plain.set_context({"in", "out", {}, "", ""});
  EXPECT_NE(render_page(plain).find("<tr><th>options</th><td>(none)</td>"),
            std::string::npos);
}

// A duplicate names the box it duplicates and their overlap; each object
// is listed by its number, as the report counts them.
TEST(RenderPage, ADuplicateNamesTheBoxItDuplicates) {
  RunPicture picture;
  PictureObject first = object("dog", 10, 10, 50, 50);
  first.position = 1;
  PictureObject copy =
      object("dog", 11, 10, 51, 50, State::removed, "duplicate");
  // The numbers 1 and 3 leave a gap on purpose: the page must show the position given, not the
  // place in the entry's list. Objects without a position, as in the other tests, are listed
  // without a number.
  copy.position = 3;
  copy.duplicate_of = 1;
  // The true overlap of the two boxes: they share 39 x 40 = 1,560 of a union of 1,600 + 1,600 -
  // 1,560 = 1,640, which is 0.951219. The page gives three decimals.
  copy.overlap = 0.951219;
  picture.add(entry("a.jpg", {first, copy}));
  const std::string duplicates =
      gallery(render_page(picture), "Removed: duplicate");
  EXPECT_NE(duplicates.find("<li class=\"kept\">#1 dog: kept (10, 10, 50, 50)"
                            "</li><li class=\"removed\">#3 dog: removed, "
                            "duplicate of #1 (overlap 0.951) (11, 10, 51, 50)"
                            "</li>"),
            duplicates.npos)
      << duplicates;
  EXPECT_NE(duplicates.find("<title>#3 dog: removed, duplicate of #1 (overlap "
                            "0.951)</title>"),
            duplicates.npos);
}

TEST(RenderPage, ShowsASampleOfTheEntriesKeptAsTheyWere) {
  RunPicture picture;
  // An entry that lost an object is no candidate for the sample, so the page counts 40 entries
  // below and not 41.
  picture.add(entry("JPEGImages/lost.jpg",
                    {object("dog", 0, 0, 1, 0, State::removed, "invalid")}));
  EXPECT_EQ(render_page(picture).find("Kept: a sample"), std::string::npos);
  for (int i = 0; i < 40; ++i) {
    picture.add(entry("JPEGImages/" + std::to_string(i) + ".jpg",
                      {object("cat", 10, 10, 60, 60)}));
  }
  const std::string page = render_page(picture);
  const std::string kept = gallery(page, "Kept: a sample");
  EXPECT_NE(kept.find("<p>40 entries kept as they were, 10 shown, spread over "
                      "the run</p>"),
            kept.npos)
      << kept;
  EXPECT_EQ(count_of(kept, "<figure class=\"entry\">"), 10u);
  // Ten spread evenly over 40 are every fourth: 0, 4 and so on up to 36. Finding 36 tells such a
  // sample from the first ten entries.
  EXPECT_NE(kept.find("JPEGImages/36.jpg"), kept.npos);
  EXPECT_EQ(kept.find("lost.jpg"), kept.npos);
  EXPECT_NE(kept.find("<li class=\"kept\">cat: kept (10, 10, 60, 60)</li>"),
            kept.npos);
  // After the galleries of removals and changes.
  EXPECT_LT(page.find("Removed: invalid"), page.find("Kept: a sample"));
}

TEST(RenderPage, ShowsTheGroupsOfDuplicateImagesSideBySide) {
  RunPicture picture;
  EXPECT_EQ(render_page(picture).find("Duplicate images"), std::string::npos);
  PictureGroup exact;
  exact.boxes_differ = true;
  exact.images = {{"../in/JPEGImages/a b.jpg", "a b.jpg", "", false, "cat"},
                  {"../in/JPEGImages/c.jpg", "c.jpg", "", false, ""}};
  PictureGroup near;
  near.exact = false;
  near.distance = 6;
  near.images = {
      {"../in/JPEGImages/d.jpg", "d.jpg", "train, trainval", false, "cat"},
      {"../in/JPEGImages/e.jpg", "e.jpg", "val, trainval", true, "dog"}};
  // One group above the cap, all near copies but the first, so both kinds are among those shown.
  std::vector<PictureGroup> groups(RunPicture::kGroupsShown + 1, near);
  groups[0] = exact;
  picture.set_groups(groups);
  const std::string page = render_page(picture);
  const size_t section = page.find("<section id=\"duplicate-images\">");
  ASSERT_NE(section, page.npos);
  const std::string shown =
      page.substr(section, page.find("</section>", section) - section);
  EXPECT_NE(shown.find("<p>25 groups, the first 24 shown</p>"), shown.npos);
  EXPECT_EQ(count_of(shown, "<div class=\"group\">"), 24u);
  EXPECT_NE(shown.find("<p>exact copies, 2 images, distance 0, <span "
                       "class=\"leak\">boxes differ</span></p>"),
            shown.npos)
      << shown;
  // Nothing is set on the group itself about splits; the leak is marked on its second image, and
  // the group's line reports it.
  EXPECT_NE(shown.find("<p>near copies, 2 images, distance 6, <span "
                       "class=\"leak\">leaks across splits</span></p>"),
            shown.npos);
  // Each image fitted into its box over the notice, linked, with its splits.
  EXPECT_NE(shown.find("<figure class=\"entry copy\"><svg width=\"200\" "
                       "height=\"150\"><text class=\"notice\" x=\"100\" "
                       "y=\"75\" font-size=\"13\""),
            shown.npos);
  EXPECT_NE(shown.find("image not found</text><image "
                       "href=\"../in/JPEGImages/a%20b.jpg\" width=\"200\" "
                       "height=\"150\" preserveAspectRatio=\"xMidYMid "
                       "meet\"/></svg><figcaption><a "
                       "href=\"../in/JPEGImages/a%20b.jpg\">a b.jpg</a>"
                       "<br>cat</figcaption>"),
            shown.npos);
  // The mark stands at the image flagged as a leak; its partner d.jpg, checked below, has its
  // splits and nothing after them.
  EXPECT_NE(shown.find(">e.jpg</a><br>in val, trainval <span "
                       "class=\"leak\">leak</span></figcaption>"),
            shown.npos);
  // Labels only where the copies' annotations disagree.
  EXPECT_NE(shown.find(">c.jpg</a><br><em>(no objects)</em></figcaption>"),
            shown.npos);
  EXPECT_NE(shown.find(">d.jpg</a><br>in train, trainval</figcaption>"),
            shown.npos);
}

// A part of the run adds a section of its own: a heading, a line and a
// table, all as text, after the galleries.
TEST(RenderPage, ShowsThePlainSectionsAdded) {
  RunPicture picture;
  picture.add(
      entry("a.jpg", {object("dog", 0, 0, 1, 0, State::removed, "invalid")}));
  // The fields in order: the section's id, its heading, the line under it, the column headings and
  // the rows. The id ends up in the markup as the section's anchor.
  picture.add_section({"splits",
                       "Labels per split",
                       "3 splits & more",
                       {"label", "train"},
                       {{"<b>", "7"}, {"dog", "12"}}});
  const std::string page = render_page(picture);
  const size_t section = page.find("<section id=\"splits\">");
  ASSERT_NE(section, page.npos);
  EXPECT_EQ(page.substr(section, page.find("</section>", section) - section),
            "<section id=\"splits\"><h2>Labels per split</h2>\n"
            "<p>3 splits &amp; more</p>\n"
            "<table><thead><tr><th>label</th><th>train</th></tr></thead>"
            "<tbody>\n<tr><td>&lt;b&gt;</td><td>7</td></tr>\n"
            "<tr><td>dog</td><td>12</td></tr>\n</tbody></table>");
  EXPECT_LT(page.find("Removed: invalid"), section);
}

// The removed half of "objects per entry" has no bar at 0: entries that
// lost nothing are not drawn as removed.
TEST(RenderPage, DrawsNoRemovedBarForEntriesThatLostNothing) {
  RunPicture picture;
  for (int i = 0; i < 9; ++i) {
    picture.add(entry("a.jpg", {object("dog", 0, 0, 10, 10)}));
  }
  picture.add(
      entry("b.jpg", {object("dog", 0, 0, 10, 10),
                      object("dog", 0, 0, 0, 10, State::removed, "invalid")}));
  const std::string page = render_page(picture);
  EXPECT_NE(page.find("<title>1: 10 kept</title>"), page.npos);
  EXPECT_NE(page.find("<title>1: 1 removed</title>"), page.npos);
  EXPECT_EQ(page.find("<title>0: "), page.npos);
}

}  // namespace
}  // namespace annosift
