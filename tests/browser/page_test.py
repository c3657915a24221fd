#!/usr/bin/env python3
"""The web page (--listing=html) as a visitor's browser shows it.

Runs the built quillbox on a log of several days whose callers chose
hostile names, and loads the page in headless Chromium: its DOM has one row
per upload and the JSON listing's totals, no element or script came from a
name, no request left the page, the filter and the sort work, nothing
scrolls sideways at 360 pixels, and screenshots at 1200x900 and 360x800
are of that size and not blank. The page passes tidy (and html5lib's
strict parser where Python has it).

Usage: page_test.py QUILLBOX [SCREENSHOT_DIR]. Exit 77 (skipped) where
Chromium is not installed.
"""

import html.parser
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

QUILLBOX = os.path.abspath(sys.argv[1])
KEEP = sys.argv[2] if len(sys.argv) > 2 else None
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


BROWSER = chromium()
if BROWSER is None:
    print("page_test: no chromium here; skipped")
    sys.exit(77)
try:
    import html5lib
except ImportError:
    html5lib = None
if not shutil.which("tidy") and html5lib is None:
    print("page_test: neither tidy nor html5lib to check the page with; skipped")
    sys.exit(77)

# A server nothing on the page may reach: every request to it is a leak.
requests = []


class Trap(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        requests.append(self.path)
        self.send_response(404)
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Trap)
threading.Thread(target=server.serve_forever, daemon=True).start()
trap = "http://127.0.0.1:%d" % server.server_address[1]

work = tempfile.mkdtemp(prefix="quillbox-page-")


def write_log():
    lines = ["This callers log was started 12-20-2026 00:00:01 . <<<<<<<<<<<<"]
    hostile_file = "<img src=%s/img onerror=alert(1)>.ZIP" % trap
    hostile_name = "</script><script>document.title='pwned';fetch('%s/js')</script>" % trap
    callers = [
        ("Ann Archer", ["CHESS11.ZIP", "DRUMKIT.MOD"]),
        (hostile_name, [hostile_file, "\"Q\" & 'A'.TXT"]),
        ("Bo \x1b[31mRed", ["ZORK.ZIP"]),
        ("Ann Archer", ["TETRIS2.ARJ"]),
    ]
    number = 1000
    for day in range(20, 26):
        for name, files in callers:
            number += 1
            lines.append("*** CALLER # %d on Node %d at 10:00 ***" % (number, number % 4 + 1))
            lines.append("%s called at 12-%02d-26 10:00 from Macon, GA" % (name, day))
            for k, f in enumerate(files):
                lines.append("     Uploaded %s%s at 10:%02d" % ("" if day == 20 else "%d-" % day, f, k + 1))
            lines.append("     Logged off at 10:30, on for 30 minutes")
    with open(os.path.join(work, "callers.log"), "wb") as log:
        log.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def run(*args):
    done = subprocess.run([QUILLBOX, "--quiet"] + list(args), cwd=work,
                          capture_output=True, timeout=60)
    check(done.returncode == 0, "quillbox %s: %d %s" % (args, done.returncode, done.stderr))


write_log()
TITLE = "Quill & <Box> </title><script>alert(1)</script>"
run("--listing=html", "--title=" + TITLE, "/I", "callers.log", "/O", "page.html")
run("--listing=json", "/I", "callers.log", "/O", "listing.json")
listing = json.load(open(os.path.join(work, "listing.json"), encoding="utf-8"))
page = os.path.join(work, "page.html")


def browse(*args, timeout=60):
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    done = subprocess.run(
        [BROWSER, "--headless", "--no-sandbox", "--disable-gpu",
         "--disable-dev-shm-usage", "--no-first-run", "--user-data-dir=" + profile,
         "--hide-scrollbars"] + list(args),
        cwd=work, capture_output=True, timeout=timeout)
    return done


class Dom(html.parser.HTMLParser):
    """The elements a page's DOM holds, with their attributes and text."""

    def __init__(self):
        super().__init__()
        self.elements = []  # (tag, attrs)
        self.stack = []
        self.texts = {}  # id -> text
        self.rows = []  # cells' texts of each upload row in #all
        self.in_all = False
        self.row = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.elements.append((tag, attrs))
        if tag in ("br", "meta", "input", "rect", "link", "img"):
            return
        self.stack.append((tag, attrs))
        if attrs.get("id") == "all":
            self.in_all = True
        if self.in_all and tag == "tr":
            self.row = []
        if self.row is not None and tag == "td":
            self.row.append("")

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, attrs = self.stack.pop()
            if open_tag == tag:
                break
        if tag == "tr" and self.row is not None:
            if self.row:
                self.rows.append(self.row)
            self.row = None

    def handle_data(self, data):
        for tag, attrs in self.stack:
            if "id" in attrs:
                self.texts[attrs["id"]] = self.texts.get(attrs["id"], "") + data
        if self.row is not None and self.row:
            self.row[-1] += data


# The DOM after the page's own script ran.
done = browse("--virtual-time-budget=5000", "--dump-dom", "file://" + page)
check(done.returncode == 0, "chromium --dump-dom: %s" % done.stderr[-500:])
dom = Dom()
dom.feed(done.stdout.decode("utf-8"))
uploads = listing["totals"]["uploads"]
check(len(dom.rows) == uploads, "%d rows for %d uploads" % (len(dom.rows), uploads))
check(dom.texts.get("uploads") == str(uploads), "the total of uploads")
check(dom.texts.get("uploaders") == str(listing["totals"]["uploaders"]), "the total of uploaders")
files = [f["file"] for u in listing["uploaders"] for f in u["files"]]
check([row[0] for row in dom.rows] == files, "the rows are the listing's files in order")
tags = [tag for tag, _ in dom.elements]
check(tags.count("script") == 1, "one script, the page's own: %d" % tags.count("script"))
check("img" not in tags, "no image came from a file name")
check(dom.texts.get("find") is not None and not any(
    a.get("id") == "find" and "hidden" in a for _, a in dom.elements),
    "the page's script ran (the policy allows it by its hash)")
check("pwned" not in done.stdout.decode("utf-8").split("<title>")[1].split("</title>")[0],
      "a caller's name ran no script")
check(any("<img src=" + trap in row[0] for row in dom.rows), "the hostile file is shown as text")
check(done.stdout.decode("utf-8").split("<title>")[1].split("</title>")[0] ==
      html.escape(TITLE, quote=False) + ": uploads", "the board's name is the page's title, as text")
check(any(tag == "h1" for tag, _ in dom.elements) and "<h1>" + html.escape(TITLE, quote=False) + "</h1>"
      in done.stdout.decode("utf-8"), "the board's name is the page's heading")
check(any("\u2190[31m" in text for text in dom.texts.values()) or
      "\u2190[31m" in done.stdout.decode("utf-8"), "ESC shown as its glyph")

# The filter, the sort and the width, as a visitor's clicks would do them:
# a page of the test's own holds the listing in a frame 360 pixels wide.
probe = os.path.join(work, "probe.html")
with open(probe, "w", encoding="utf-8") as out:
    out.write("""<!DOCTYPE html><html><body>
<iframe id="f" src="page.html" style="width:360px;height:800px;border:0"></iframe>
<pre id="result">waiting</pre>
<script>
document.getElementById("f").addEventListener("load", function () {
  var d = this.contentDocument, r = {};
  r.width = d.documentElement.scrollWidth;
  // A day, a time or a moment is never cut over two lines.
  r.wrapped = [];
  d.querySelectorAll("time, .axis span, #all td:nth-child(2), #all td:nth-child(3)").forEach(function (el) {
    var range = d.createRange();
    range.selectNodeContents(el);
    var tops = {};
    Array.prototype.forEach.call(range.getClientRects(), function (rect) {
      if (rect.width > 0) tops[Math.round(rect.top)] = true;
    });
    if (Object.keys(tops).length > 1) r.wrapped.push(el.textContent);
  });
  var box = d.getElementById("q");
  box.value = "chess";
  box.dispatchEvent(new Event("input"));
  var shown = 0;
  d.querySelectorAll("#all tbody tr:not(.who)").forEach(function (row) {
    if (!row.hidden && !row.closest("details").hidden) shown++;
  });
  r.shown = shown;
  r.told = d.getElementById("shown").textContent;
  // Two words, each in the row or its uploader's name.
  box.value = "  ann   chess ";
  box.dispatchEvent(new Event("input"));
  r.both = 0;
  d.querySelectorAll("#all tbody tr").forEach(function (row) {
    if (!row.hidden && !row.closest("details").hidden) r.both++;
  });
  box.value = "";
  box.dispatchEvent(new Event("input"));
  var button = d.querySelector("#all thead th button");
  button.click();
  r.sorted = Array.prototype.map.call(d.querySelectorAll("#all tbody")[0].rows,
      function (row) { return row.cells[0].textContent; });
  button.click();
  r.reversed = Array.prototype.map.call(d.querySelectorAll("#all tbody")[0].rows,
      function (row) { return row.cells[0].textContent; });
  document.getElementById("result").textContent = JSON.stringify(r);
});
</script></body></html>""")
def read_probe(path, attempts, budget, *args):
    """What a probe page of the test's own wrote into its <pre id="result">,
    as JSON: tried again where a loaded machine dumped it too soon."""
    text = ""
    for attempt in range(attempts):
        done = browse("--allow-file-access-from-files",
                      "--virtual-time-budget=%d" % budget, *args,
                      "--dump-dom", "file://" + path)
        text = done.stdout.decode("utf-8")
        try:
            return json.loads(html.unescape(text.split('<pre id="result">')[1].split("</pre>")[0])), text
        except (IndexError, ValueError):
            continue
    return {}, text


result, text = read_probe(probe, 3, 15000, "--window-size=800,900")
check(bool(result), "the probe page read nothing: %s" % text[-300:])
if result:
    check(result["width"] <= 360, "no sideways scroll at 360 px: %s" % result["width"])
    chess = sum(1 for f in files if "chess" in f.lower())
    check(result["shown"] == chess, "the filter shows the %d CHESS rows: %s" % (chess, result["shown"]))
    check(result["told"] == "%d of %d shown" % (chess, uploads), "the filter tells: %s" % result["told"])
    ann_chess = sum(1 for u in listing["uploaders"] if "ann" in u["name"].lower()
                    for f in u["files"] if "chess" in f["file"].lower())
    check(ann_chess > 0 and result["both"] == ann_chess,
          "two words find Ann's %d CHESS rows: %s" % (ann_chess, result["both"]))
    check(result["wrapped"] == [], "days cut over two lines at 360 px: %s" % result["wrapped"])
    first = [f["file"] for f in listing["uploaders"][0]["files"]]
    check(result["sorted"] == sorted(first, key=str.lower), "a click sorts: %s" % result["sorted"])
    check(result["reversed"] == sorted(first, key=str.lower, reverse=True), "again: the other way")


def png_size_and_inked(path):
    """The width, height and the share of pixels unlike the corner's."""
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG")
    at, chunks, width, height, depth, kind = 8, b"", 0, 0, 0, 0
    while at < len(data):
        size, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
        elif name == b"IDAT":
            chunks += body
        at += 12 + size
    channels = {2: 3, 6: 4}.get(kind, 0)
    if depth != 8 or not channels:
        return width, height, None
    raw = zlib.decompress(chunks)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind_of_filter, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    background = bytes(rows[0][:3])
    inked = sum(1 for line in rows[::4] for x in range(0, stride, channels * 4)
                if bytes(line[x:x + 3]) != background)
    return width, height, inked / ((height // 4 + 1) * (width // 4 + 1))


for width, height, name in ((1200, 900, "page-wide.png"), (360, 800, "page-phone.png")):
    shot = os.path.join(work, name)
    done = browse("--virtual-time-budget=5000", "--window-size=%d,%d" % (width, height),
                  "--screenshot=" + shot, "file://" + page)
    if not os.path.exists(shot):
        check(False, "no screenshot at %dx%d: %s" % (width, height, done.stderr[-300:]))
        continue
    w, h, inked = png_size_and_inked(shot)
    check((w, h) == (width, height), "the screenshot is %dx%d: %dx%d" % (width, height, w, h))
    check(inked is not None and 0.02 < inked < 0.6, "the screenshot at %dx%d is not blank: %s" % (width, height, inked))
    if KEEP:
        shutil.copy(shot, os.path.join(KEEP, name))

check(not requests, "requests left the page: %s" % requests)


def write_lines(name, lines):
    with open(os.path.join(work, name), "wb") as log:
        log.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


# A long chart has the names of its months under it, in order.
days_log = ["This callers log was started 10-01-2026 00:00:01 . <<<<<<<<<<<<"]
for k in range(0, 200, 3):
    month, day = divmod(k, 28)
    days_log.append("*** CALLER # %d on Node 1 at 10:00 ***" % (k + 1))
    days_log.append("Ann Archer called at %02d-%02d-%02d 10:00" % ((9 + month) % 12 + 1, day + 1, 26 + (9 + month) // 12))
    days_log.append("     Uploaded DAY%d.ZIP at 10:01" % k)
write_lines("long.log", days_log)
run("--listing=html", "/I", "long.log", "/O", "long.html")
done = browse("--dump-dom", "file://" + os.path.join(work, "long.html"))
marks = done.stdout.decode("utf-8").split('<svg class="months"')
names = re.findall(r"<text[^>]*>([^<]*)</text>", marks[1].split("</svg>")[0]) if len(marks) > 1 else []
check(names[:5] == ["Oct", "Nov", "Dec", "2027", "Feb"], "the months under a long chart: %s" % names)

# In print, an uploader's heading never stands alone at a page's foot.
many = ["This callers log was started 12-20-2026 00:00:01 . <<<<<<<<<<<<"]
for u in range(80):
    many.append("*** CALLER # %d on Node 1 at 10:00 ***" % (u + 1))
    many.append("Caller Number %d called at 12-20-26 10:00" % u)
    for k in range(1 + u % 4):
        many.append("     Uploaded F%d-%d.ZIP at 10:%02d" % (u, k, k + 1))
write_lines("many.log", many)
run("--listing=html", "/I", "many.log", "/O", "many.html")
if shutil.which("pdftotext") and shutil.which("pdfinfo"):
    pdf = os.path.join(work, "many.pdf")
    browse("--print-to-pdf=" + pdf, "--no-pdf-header-footer", "file://" + os.path.join(work, "many.html"))
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    pages = int(([line.split()[1] for line in info.splitlines() if line.startswith("Pages:")] or ["0"])[0])
    check(pages > 3, "the printed page is %d pages" % pages)
    for number in range(1, pages + 1):
        text = subprocess.run(["pdftotext", "-f", str(number), "-l", str(number), "-layout", pdf, "-"],
                              capture_output=True, text=True).stdout
        last = ([line.strip() for line in text.splitlines() if line.strip()] or [""])[-1]
        check(not last.endswith(("upload", "uploads", "Node")),
              "page %d ends with a heading: %r" % (number, last))
else:
    print("page_test: no pdftotext; the print is not read")

# While the log is followed, the page comes again by itself, its sort and
# its filter kept for the tab; a filter typed holds it still. A following
# run's page is caught as it writes (the last, at the stop, is a full
# run's and does not reload); its minute made a second here.
import time
follow = subprocess.Popen([QUILLBOX, "--quiet", "--follow", "--interval=0.2",
                           "--listing=html", "/I", "-", "/O", "follow.html"],
                          cwd=work, stdin=subprocess.PIPE)
follow.stdin.write(open(os.path.join(work, "callers.log"), "rb").read())
follow.stdin.flush()
following = ""
for _ in range(200):
    time.sleep(0.05)
    if os.path.exists(os.path.join(work, "follow.html")):
        following = open(os.path.join(work, "follow.html"), encoding="utf-8").read()
        if 'data-reload="60"' in following:
            break
follow.stdin.close()
check(follow.wait(timeout=30) == 0, "the following run ends 0")
check('<body data-reload="60">' in following, "a following run's page reloads each minute")
check("<body data-reload" not in open(os.path.join(work, "follow.html"), encoding="utf-8").read(),
      "the page written at the stop is a full run's")
with open(os.path.join(work, "reloading.html"), "w", encoding="utf-8") as out:
    out.write(following.replace('data-reload="60"', 'data-reload="1"'))
reload_probe = os.path.join(work, "reload_probe.html")
with open(reload_probe, "w", encoding="utf-8") as out:
    out.write("""<!DOCTYPE html><html><body>
<iframe id="f" src="reloading.html" style="width:800px;height:600px;border:0"></iframe>
<pre id="result">waiting</pre>
<script>
var loads = 0, r = null;
document.getElementById("f").addEventListener("load", function () {
  var d = this.contentDocument;
  loads++;
  if (loads === 1) {
    d.querySelector("#all thead th button").click();
    d.querySelector("#all thead th button").click();  // the other way
  } else if (r === null) {
    r = {};
    r.sort = d.querySelector("#all thead th").getAttribute("aria-sort");
    r.first = d.querySelectorAll("#all tbody")[0].rows[0].cells[0].textContent;
    var box = d.getElementById("q");
    box.value = "chess";
    box.dispatchEvent(new Event("input"));
    var at = loads;
    setTimeout(function () {
      r.more = loads - at;
      document.getElementById("result").textContent = JSON.stringify(r);
    }, 4000);
  }
});
</script></body></html>""")
reloads, text = read_probe(reload_probe, 8, 120000)
check(bool(reloads), "the reload probe read nothing: %s" % text[-300:])
if reloads:
    first = [f["file"] for f in listing["uploaders"][0]["files"]]
    check(reloads["sort"] == "descending", "the sort is kept over a reload: %s" % reloads)
    check(reloads["first"] == sorted(first, key=str.lower, reverse=True)[0],
          "the rows come sorted again: %s" % reloads)
    check(reloads["more"] == 0, "a filter typed holds the page still: %s" % reloads)

# A conformance checker: tidy (errors and warnings both fail), and
# html5lib's strict parser where Python has it.
if shutil.which("tidy"):
    done = subprocess.run(["tidy", "-q", "-e", page], capture_output=True)
    check(done.returncode == 0, "tidy: %s" % done.stderr.decode())
if html5lib is not None:
    try:
        html5lib.HTMLParser(strict=True).parse(open(page, "rb").read())
    except Exception as error:  # html5lib's ParseError
        check(False, "html5lib: %s" % error)

server.shutdown()
shutil.rmtree(work, ignore_errors=True)
if failures:
    sys.exit(1)
print("page_test: the page holds in Chromium")
