#!/usr/bin/python3
"""Opens the page of a sample run, or of a real run over the demo, in
headless Chromium.

Usage: tests/picture/chromium_page.py SAMPLE_PAGE [SCREENSHOT]
       tests/picture/chromium_page.py --demo ANNOSIFT DEMO [SCREENSHOT]

SAMPLE_PAGE is the picture_sample_page program. The page goes into a
scratch directory beside a dataset root holding an image for every image
the page shows (each drawn here with the size the page gives it). The test
checks the DOM Chromium builds from the page (the tables and their counts,
the galleries, no element made from a label) and that a screenshot of it
shows the images and the colours of kept and removed boxes. With
SCREENSHOT, the screenshot is also copied there.

The sample's images are drawn, then the page is copied away from them:
the notice "image not found" must show only then.

With --demo, ANNOSIFT (the command) cleans the dataset DEMO
(examples/demo, one annotation's size taken out) with --html into a
scratch directory, the page in a directory of its own beside the output,
and the test checks the page's DOM against what the demo's README tells
(the run's paths, options, date and version, the outcomes, every label's
row, the galleries, the chart of objects per entry), that a screenshot
shows the demo's images and boxes, and that a copy of the page elsewhere
shows the notice. Exits 77 (skipped) when
Chromium or PIL is missing. Run by /usr/bin/python3, the Python that
Debian's python3-pil serves.
"""
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

CHROMIUM = "/usr/bin/chromium"
KEPT = (0x09, 0x69, 0xDA)
REMOVED = (0xCF, 0x22, 0x2E)
NOTICE = (0x9A, 0x67, 0x00)  # "image not found"

try:
    from PIL import Image, ImageDraw
except ImportError:
    print("PIL missing: skipped")
    sys.exit(77)


class Dom(html.parser.HTMLParser):
    """The tables (rows of cell texts, by table id, else by the id of the
    section they lie in), the gallery headings and figure counts, the
    figures that draw no image, the texts of list items, paragraphs and
    titles, the copies of each group of duplicate images, and every element
    name met."""

    def __init__(self):
        super().__init__()
        self.tables, self.galleries, self.tags = {}, [], set()
        self.table = self.row = self.cell = None
        self.in_h2 = False
        self.section = ""
        self.figure = None  # [images drawn] of the figure.entry open
        self.imageless = 0  # entry figures that draw no image
        self.texts = {"li": [], "p": [], "title": []}
        self.text = None  # [tag, text] of the li, p or title open
        self.groups = []  # per group of duplicate images, its copies
        self.captions = []  # the lines of the copies' captions
        self.caption = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.add(tag)
        classes = attrs.get("class", "").split()
        if tag == "section":
            self.section = attrs.get("id", "")
        elif tag == "div" and "group" in classes:
            self.groups.append(0)
        elif tag == "figure" and "copy" in classes:
            self.groups[-1] += 1
            self.caption = [""]
        elif tag == "br" and self.caption is not None:
            self.caption.append("")
        elif tag == "figure" and "entry" in classes:
            self.figure = [0]
        elif tag == "image" and self.figure is not None:
            self.figure[0] += 1
        if tag in self.texts:
            self.text = [tag, ""]
        if tag == "table":
            self.table = self.tables.setdefault(attrs.get("id", self.section), [])
        elif tag == "tr" and self.table is not None:
            self.row = []
            self.table.append(self.row)
        elif tag in ("td", "th") and self.row is not None:
            self.cell = ""
        elif tag == "h2":
            self.in_h2 = True
            self.galleries.append(["", 0])
        if tag == "figure" and "entry" in classes and "copy" not in classes:
            self.galleries[-1][1] += 1

    def handle_endtag(self, tag):
        if self.text is not None and tag == self.text[0]:
            self.texts[tag].append(self.text[1])
            self.text = None
        if tag == "figure" and self.caption is not None:
            self.captions += self.caption
            self.caption = None
        if tag == "figure" and self.figure is not None:
            self.imageless += self.figure[0] == 0
            self.figure = None
        if tag == "table":
            self.table = None
        elif tag == "tr":
            self.row = None
        elif tag in ("td", "th") and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "h2":
            self.in_h2 = False

    def handle_data(self, data):
        if self.caption is not None:
            self.caption[-1] += data
        if self.text is not None:
            self.text[1] += data
        if self.cell is not None:
            self.cell += data
        if self.in_h2:
            self.galleries[-1][0] += data


def chromium(*args, scratch):
    command = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--user-data-dir=" + tempfile.mkdtemp(dir=scratch)]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    env = dict(os.environ, HOME=scratch)
    return subprocess.run(command + list(args), env=env, check=True, timeout=120,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout


def draw_images(page_path, page_dir):
    """An image for each <image> of the page, of the size the page draws."""
    page = open(page_path, encoding="utf-8").read()
    images = re.findall(r'<image href="([^"]+)" width="([^"]+)" height="([^"]+)"', page)
    for href, width, height in images:
        path = os.path.normpath(os.path.join(page_dir, href))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            continue
        image = Image.new("RGB", (int(float(width)), int(float(height))))
        pen = ImageDraw.Draw(image)
        for y in range(image.height):
            pen.line([(0, y), (image.width, y)], fill=(120 + y % 100, 150, 90 + y // 3))
        pen.ellipse([40, 40, 160, 140], fill=(230, 200, 120))
        image.save(path, "JPEG", quality=80)
    return len(images)


def integers(row):
    return [int(cell.replace(",", "")) for cell in row[1:]]


def check_dom(dom):
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    outcomes = {row[0]: int(row[1].replace(",", "")) for row in dom.tables.get("outcomes", [])}
    # The sample: 300 entries, every 50th without its image, every 97th skipped.
    expect(outcomes.get("entries") == 300, f"entries: {outcomes}")
    expect(outcomes.get("image missing") == 6, f"image missing: {outcomes}")
    expect(outcomes.get("skipped") == 3, f"skipped: {outcomes}")
    expect(outcomes.get("copied", 0) + outcomes.get("all labels removed", 0) == 291,
           f"copied + all labels removed: {outcomes}")

    labels = dom.tables.get("labels", [])
    expect(len(labels) == 7, f"label table rows (header, 5 labels, total): {labels}")
    if len(labels) == 7:
        header, rows, total = labels[0], labels[1:-1], labels[-1]
        expect(header == ["label", "read", "kept", "removed: duplicate",
                          "removed: extreme_aspect", "removed: invalid", "changed"],
               f"header: {header}")
        names = [row[0] for row in rows]
        expect(names == ["<script>alert(1)</script>", "car", "cat", "dog", "person"],
               f"labels in byte order, as text: {names}")
        for row in rows:
            read, kept, *removed, changed = integers(row)
            expect(read == kept + sum(removed) and read > 0 and changed <= kept,
                   f"read = kept + removed, changed a part of kept: {row}")
        sums = [sum(column) for column in zip(*(integers(row) for row in rows))]
        expect(total[0] == "total" and integers(total) == sums, f"total row: {total}")

    expect("script" not in dom.tags, "a label made an element")
    galleries = {name: shown for name, shown in dom.galleries}
    for name in ("Removed: extreme_aspect", "Removed: invalid", "Removed: duplicate",
                 "Changed: clipped"):
        expect(1 <= galleries.get(name, 0) <= 24, f"gallery {name}: {galleries}")
    expect(galleries.get("Removed: extreme_aspect") == 24,
           f"a full gallery shows 24 entries: {galleries}")
    expect(6 <= galleries.get("Kept: a sample", 0) <= 12, f"kept sample: {galleries}")
    expect("Skipped entries" in galleries, f"no skipped entries section: {galleries}")
    # Every 7th entry declares no size: it still shows its image.
    expect(dom.imageless == 0, f"{dom.imageless} entries drawn without their image")
    duplicates = [text for text in dom.texts["li"] if "duplicate" in text]
    expect(duplicates and all(re.fullmatch(r"#\d+ \w+: removed, duplicate of #1 "
                                           r"\(overlap 0\.950\) \([-\d., ]+\)", text)
                              for text in duplicates), f"duplicates: {duplicates}")
    expect(dom.tables.get("run") == [
        ["input", "/data/voc"], ["output", "/data/clean"],
        ["options", "--html=run.html --dedupe '--classes=a b'"],
        ["started", "2027-01-03 15:24:54 UTC"], ["annosift", "1.2.3"]],
        f"run table: {dom.tables.get('run')}")
    expect(dom.groups == [2, 3], f"copies per group of duplicates: {dom.groups}")
    # The copies whose labels differ say what each holds.
    expect("car, cat" in dom.captions and "car \u00d72" in dom.captions,
           f"captions of copies: {dom.captions}")
    groups = [text for text in dom.texts["p"] if "copies," in text]
    expect(groups == ["exact copies, 2 images, distance 0, labels differ",
                      "near copies, 3 images, distance 5, leaks across splits"],
           f"groups: {groups}")
    expect(dom.tables.get("splits") == [["label", "train", "test"], ["car", "40", "9"],
                                        ["cat", "31", "8"]],
           f"a section's table: {dom.tables.get('splits')}")
    failures += check_objects_chart(dom)
    return failures


def check_objects_chart(dom):
    """Entries that lost nothing draw no removed bar: the only bars of
    removed objects are of entries that lost some."""
    titles = dom.texts["title"]
    per_entry = [t for t in titles if re.fullmatch(r"\d+\+?: [\d,]+ (kept|removed)", t)]
    if not any(t.endswith(" kept") for t in per_entry):
        return [f"no bar of kept objects per entry: {per_entry}"]
    zero = [t for t in per_entry if t.startswith("0: ") and t.endswith(" removed")]
    return [f"a removed bar for entries that lost nothing: {zero}"] if zero else []


def notice_pixels(image):
    """Pixels of about the notice's colour."""
    n = 0
    for count, colour in image.getcolors(maxcolors=1 << 24):
        if sum(abs(a - b) for a, b in zip(colour, NOTICE)) < 60:
            n += count
    return n


def check_screenshot(path, notice=False):
    """The images drawn and the boxes in their colours; with `notice` True,
    the images are missing and the notice shows in their place; False, it
    does not show; None, it is not looked for (photos may hold its colour)."""
    failures = []
    image = Image.open(path).convert("RGB")
    shown = notice_pixels(image)
    if notice:
        if shown < 200:
            failures.append(f"images missing, but {shown} pixels of the notice")
        return failures
    if notice is not None and shown > 0:
        failures.append(f"images loaded, yet {shown} pixels of the notice show")
    colours = image.getcolors(maxcolors=1 << 24)
    by_colour = {colour: n for n, colour in colours}
    if len(colours) < 500:
        failures.append(f"screenshot has {len(colours)} colours: images not drawn?")
    for name, colour in (("kept", KEPT), ("removed", REMOVED)):
        if by_colour.get(colour, 0) < 500:
            failures.append(f"screenshot has {by_colour.get(colour, 0)} pixels of the {name} colour")
    return failures


def check_demo_dom(dom):
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    outcomes = {row[0]: int(row[1].replace(",", "")) for row in dom.tables.get("outcomes", [])}
    expect(outcomes == {"entries": 10, "copied": 6, "image missing": 1,
                        "all labels removed": 3, "skipped": 0}, f"outcomes: {outcomes}")
    labels = dom.tables.get("labels", [])
    expected = [
        ["label", "read", "kept", "removed: extreme_aspect", "removed: invalid", "changed"],
        ["bench", "1", "1", "0", "0", "0"], ["bird", "1", "0", "0", "1", "0"],
        ["bottle", "1", "0", "0", "1", "0"], ["car", "2", "1", "0", "1", "0"],
        ["cat", "2", "2", "0", "0", "0"], ["chaise café", "1", "1", "0", "0", "0"],
        ["dog", "2", "2", "0", "0", "0"], ["person", "2", "2", "0", "0", "0"],
        ["pole", "3", "0", "3", "0", "0"], ["shelf", "1", "0", "1", "0", "0"],
        ["sofa", "1", "0", "0", "1", "0"], ["tvmonitor", "1", "0", "0", "1", "0"],
        ["wire", "1", "0", "1", "0", "0"], ["total", "19", "9", "5", "5", "0"],
    ]
    expect(labels == expected, f"label table: {labels}")
    galleries = {name: shown for name, shown in dom.galleries}
    # Entries 04, 06, 08 and 10 lost boxes to the shape rule; 02, 03, 06
    # and 10 to the invalid rule.
    expect(galleries.get("Removed: extreme_aspect") == 4, f"galleries: {galleries}")
    expect(galleries.get("Removed: invalid") == 4, f"galleries: {galleries}")
    expect("Skipped entries" not in galleries, f"skipped entries shown: {galleries}")
    expect("script" not in dom.tags, "the page has a script element")
    # 01 and 09 lost nothing; 01's annotation, its size taken out, still
    # shows on its image.
    expect(galleries.get("Kept: a sample") == 2, f"kept sample: {galleries}")
    expect(dom.imageless == 0, f"{dom.imageless} entries drawn without their image")
    failures += check_objects_chart(dom)
    return failures


def check_demo_context(dom, annosift, scratch, page):
    run = dict(dom.tables.get("run", []))
    version = subprocess.run([annosift, "--version"], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.split()[-1]
    expected = {"input": os.path.join(scratch, "demo"), "output": os.path.join(scratch, "out"),
                "options": "-q --html=" + page, "annosift": version}
    failures = [f"run table {key}: {run.get(key)!r}, not {value!r}"
                for key, value in expected.items() if run.get(key) != value]
    if not re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC", run.get("started", "")):
        failures.append(f"run table started: {run.get('started')!r}")
    return failures


def run_demo(annosift, demo, screenshot):
    """Cleans the demo with --html and checks the page in Chromium."""
    scratch = tempfile.mkdtemp(prefix="annosift-demo-page.")
    try:
        # The dataset, its output and the page's directory side by side,
        # so that the page links ../demo/... and ../out/...
        page = os.path.join(scratch, "pages", "run.html")
        os.makedirs(os.path.dirname(page))
        shutil.copytree(demo, os.path.join(scratch, "demo"))
        kept = os.path.join(scratch, "demo", "Annotations", "01_kept_unchanged.xml")
        text = open(kept, encoding="utf-8").read()
        with open(kept, "w", encoding="utf-8") as out:
            out.write(re.sub(r"<size>.*?</size>", "", text, flags=re.S))
        subprocess.run([annosift, "-q", "--html=" + page, os.path.join(scratch, "demo"),
                        os.path.join(scratch, "out")], check=True, stdout=subprocess.DEVNULL)
        url = "file://" + page
        dom = Dom()
        dom.feed(chromium("--dump-dom", url, scratch=scratch))
        shot = os.path.join(scratch, "shot.png")
        chromium("--screenshot=" + shot, "--window-size=1200,5000",
                 "--hide-scrollbars", url, scratch=scratch)
        failures = (check_demo_dom(dom) + check_demo_context(dom, annosift, scratch, page)
                    + check_screenshot(shot, notice=None))
        if screenshot is not None:
            shutil.copy(shot, screenshot)
        # Copied elsewhere, the page says where its images cannot be loaded.
        moved = os.path.join(scratch, "moved", "pages", "run.html")
        os.makedirs(os.path.dirname(moved))
        shutil.copy(page, moved)
        chromium("--screenshot=" + shot, "--window-size=1200,5000",
                 "--hide-scrollbars", "file://" + moved, scratch=scratch)
        failures += check_screenshot(shot, notice=True)
        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if not os.access(CHROMIUM, os.X_OK):
        print(f"{CHROMIUM} missing: skipped")
        return 77
    if sys.argv[1] == "--demo":
        return run_demo(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    scratch = tempfile.mkdtemp(prefix="annosift-page.")
    try:
        page_dir = os.path.join(scratch, "page")
        os.makedirs(page_dir)
        page = os.path.join(page_dir, "run.html")
        subprocess.run([sys.argv[1], page, "../voc/"], check=True)
        if draw_images(page, page_dir) == 0:
            print("the page shows no image")
            return 1
        url = "file://" + page
        dom = Dom()
        dom.feed(chromium("--dump-dom", url, scratch=scratch))
        shot = os.path.join(scratch, "shot.png")
        chromium("--screenshot=" + shot, "--window-size=1200,5000",
                 "--hide-scrollbars", url, scratch=scratch)
        failures = check_dom(dom) + check_screenshot(shot)
        if len(sys.argv) > 2:
            shutil.copy(shot, sys.argv[2])
        # Moved away from its images, the page says so where each was.
        moved = os.path.join(scratch, "moved", "page", "run.html")
        os.makedirs(os.path.dirname(moved))
        shutil.copy(page, moved)
        chromium("--screenshot=" + shot, "--window-size=1200,5000",
                 "--hide-scrollbars", "file://" + moved, scratch=scratch)
        failures += check_screenshot(shot, notice=True)
        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


sys.exit(main())
