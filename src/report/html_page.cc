/*
 * Builds the upload listing as one HTML page with its style and script inside it. The pieces must
 * be joined in order: HtmlHead, then for each uploader AppendHtmlUploader, its rows through
 * AppendHtmlRow and AppendHtmlUploaderEnd, and last HtmlTail. No state is kept between them, but
 * the head and the uploader's opening leave tags open that the later pieces close. Names and files
 * from the log pass through one escaping routine on their way into the markup. The script finds
 * its elements by id, tag and cell position, so a change of markup here may need one in the script
 * too.
 */
#include "report/html_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/dates.h"
#include "base/sha256.h"
#include "output/glyphs.h"

namespace quillbox {
namespace {

// The page's style: light and dark, a phone's width, print.
constexpr std::string_view kStyle = R"(
:root{color-scheme:light dark;--bg:#fcfcfa;--fg:#1d1d22;--dim:#595964;--line:#d9d9df;--bar:#b3282f;--who:#f0eee6}
@media (prefers-color-scheme:dark){:root{--bg:#131317;--fg:#e9e9ec;--dim:#a3a3ad;--line:#34343c;--bar:#ff7070;--who:#202028}}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0 auto;max-width:64rem;padding:1rem;font:16px/1.45 system-ui,sans-serif;background:var(--bg);color:var(--fg)}
h1{font-size:1.6rem;margin:.2rem 0}
h2{font-size:1.2rem;margin:1.6rem 0 .5rem}
p{margin:.3rem 0}
.dim,footer{color:var(--dim)}
footer{margin-top:2rem;font-size:.85rem}
.totals strong{font-size:1.3rem}
svg.chart{display:block;width:100%;height:8rem;border-bottom:1px solid var(--line)}
svg.chart rect{fill:var(--bar)}
svg.chart line{stroke:var(--dim);stroke-width:1;vector-effect:non-scaling-stroke}
svg.months{display:block;width:100%;height:1.1rem;fill:var(--dim);font-size:.7rem}
.axis{display:flex;justify-content:space-between;gap:1rem;color:var(--dim);font-size:.85rem}
time,.axis span,table.days td{white-space:nowrap}
details{margin-top:.5rem}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{text-align:left;padding:.25rem .5rem;border-bottom:1px solid var(--line);vertical-align:top}
ol.top{padding-left:2rem;margin:0}
ol.top li{overflow-wrap:anywhere}
.n{color:var(--dim)}
details.who{border-bottom:1px solid var(--line)}
details.who summary{background:var(--who);padding:.4rem .5rem;cursor:pointer;overflow-wrap:anywhere}
details.who summary .name{font-weight:bold}
details.who summary .n{margin-left:.5rem;white-space:nowrap}
table.files{width:100%;table-layout:fixed}
.files col.day{width:7.5em}.files col.time{width:5.5em}.files col.node{width:4.5em}
.files td:first-child{overflow-wrap:anywhere}
.files td+td{white-space:nowrap}
.files thead th{font-size:.85rem;color:var(--dim)}
.files thead button{font:inherit;font-weight:bold;background:none;border:0;padding:0;color:inherit;cursor:pointer}
.files th[aria-sort=ascending] button::after{content:" \25B2"}
.files th[aria-sort=descending] button::after{content:" \25BC"}
.find input{font:inherit;width:100%;max-width:24rem;padding:.3rem .5rem}
@media (max-width:30rem){svg.months .odd{display:none}body{padding:.5rem;font-size:15px}th,td{padding:.2rem .3rem}.files col.day{width:6.6em}.files col.time{width:4.4em}.files col.node{width:3.4em}}
@media print{:root{--bg:#fff;--fg:#000;--dim:#444;--line:#bbb;--who:#eee;--bar:#555}.find{display:none}body{max-width:none;padding:0}tr{break-inside:avoid}details.who summary{list-style:none;break-after:avoid}.files thead{break-after:avoid}.files thead tr,.files tbody tr:first-child{break-before:avoid;break-after:avoid}h2{break-after:avoid}}
)";

// The page's script: the filter as one types, and a column sorted on a
// click, within each uploader's rows (again: the other way round).
constexpr std::string_view kScript = R"(
(function () {
  "use strict";
  var all = document.getElementById("all");
  var find = document.getElementById("find");
  var box = document.getElementById("q");
  var told = document.getElementById("shown");
  if (!all || !find || !box || !told) return;
  var groups = Array.prototype.slice.call(all.getElementsByTagName("details"));
  var opened = groups.map(function (group) { return group.open; });
  var total = 0;
  groups.forEach(function (group) {
    total += group.getElementsByTagName("tbody")[0].rows.length;
  });
  var at = null;  // each row's place in the page as written, once sorted
  find.hidden = false;
  // A row is shown where each word typed is in it or in its uploader's
  // name: "ann chess" finds Ann's CHESS11.ZIP.
  function filter() {
    var words = box.value.toLowerCase().split(/\s+/).filter(function (w) { return w !== ""; });
    var shown = 0;
    groups.forEach(function (group, g) {
      var rows = group.getElementsByTagName("tbody")[0].rows;
      var name = group.getElementsByTagName("summary")[0].textContent.toLowerCase();
      var any = false;
      for (var i = 0; i < rows.length; i++) {
        var text = name + " " + rows[i].textContent.toLowerCase();
        var hit = words.every(function (w) { return text.indexOf(w) >= 0; });
        rows[i].hidden = !hit;
        if (hit) { any = true; shown++; }
      }
      group.hidden = !any;
      group.open = words.length === 0 ? opened[g] : any;
    });
    told.textContent = words.length === 0 ? "" : shown + " of " + total + " shown";
  }
  box.addEventListener("input", filter);
  function key(row, column) {
    var text = row.cells[column].textContent;
    if (column === 3) return text === "" ? -1 : Number(text);
    if (column === 1) return text + " " + row.cells[2].textContent;
    return text.toLowerCase();
  }
  // A list made once: a live one would be walked again after each change.
  var heads = Array.prototype.slice.call(all.getElementsByTagName("th"));
  var sorted = -1, up = true;
  function sortBy(column) {
    up = sorted === column ? !up : true;
    sorted = column;
    heads.forEach(function (head) {
      if (head.cellIndex === column) head.setAttribute("aria-sort", up ? "ascending" : "descending");
      else head.removeAttribute("aria-sort");
    });
    if (at === null) {
      at = new Map();
      groups.forEach(function (group) {
        var rows = group.getElementsByTagName("tbody")[0].rows;
        for (var i = 0; i < rows.length; i++) at.set(rows[i], at.size);
      });
    }
    groups.forEach(function (group) {
      var body = group.getElementsByTagName("tbody")[0];
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a, column), y = key(b, column);
        var order = x < y ? -1 : x > y ? 1 : at.get(a) - at.get(b);
        return up ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  }
  heads.forEach(function (head) {
    var button = document.createElement("button");
    button.type = "button";
    button.textContent = head.textContent;
    head.textContent = "";
    head.appendChild(button);
    button.addEventListener("click", function () { sortBy(head.cellIndex); });
  });
  window.addEventListener("beforeprint", function () {
    groups.forEach(function (group) { group.open = true; });
  });
  window.addEventListener("afterprint", filter);
  // While the board's log is followed, the page comes again every so often
  // (the body's data-reload, in seconds) to show what is new, unless a
  // filter is typed; the sort and the filter are kept for the tab.
  var every = Number(document.body.getAttribute("data-reload"));
  if (!(every > 0)) return;
  var store = null;
  try { store = window.sessionStorage; } catch (e) {}
  if (store) {
    var kept = /^(\d+)([+-])$/.exec(store.getItem("quillbox-sort") || "");
    if (kept && Number(kept[1]) < 4) {
      sortBy(Number(kept[1]));
      if (kept[2] === "-") sortBy(Number(kept[1]));
    }
    box.value = store.getItem("quillbox-find") || "";
    if (box.value !== "") filter();
    heads.forEach(function (head) {
      head.firstChild.addEventListener("click", function () {
        store.setItem("quillbox-sort", sorted + (up ? "+" : "-"));
      });
    });
    box.addEventListener("input", function () {
      store.setItem("quillbox-find", box.value);
    });
  }
  setInterval(function () {
    if (box.value.trim() === "" && !document.hidden) location.reload();
  }, every * 1000);
})();
)";

// The bytes of a text that are not markup, and the references of those
// that would be.
constexpr std::array<bool, 256> kHtmlPlain = PlainBytesBut("&<>\"'");
// Writes the reference for one markup character at `at` and returns the place just after it, so
// that the writer can go on from there. No terminating zero is written. The longest reference,
// that of the double quote, takes 6 bytes, which is why the callers below count 6 for each byte of
// text.
char* EscapeHtml(char c, char* at) {
  std::string_view reference;
  switch (c) {
    case '&':
      reference = "&amp;";
      break;
    case '<':
      reference = "&lt;";
      break;
    case '>':
      reference = "&gt;";
      break;
    case '"':
      reference = "&quot;";
      break;
    // The apostrophe, the last of the five characters kHtmlPlain names. Another byte passed in
    // would come out as an apostrophe too, so a character added to that list needs a case of its
    // own here.
    default:
      reference = "&#39;";
  }
  std::memcpy(at, reference.data(), reference.size());
  return at + reference.size();
}

// A moment as the page shows it, in a <time> where it is known.
std::string MomentHtml(const Moment& moment) {
  // The result is markup already, so it is appended as it stands; escaping it again would show the
  // tags as text. A moment without an ISO form gets its shown text alone, since there is nothing
  // to put in the datetime attribute.
  std::optional<std::string> iso = IsoMoment(moment);
  if (!iso) return ShownMoment(moment);
  return "<time datetime=\"" + *iso + "\">" + ShownMoment(moment) + "</time>";
}

// The days of the chart: every day from the first to the last with
// uploads, where that is two years or less; else only those with uploads.
std::vector<std::pair<int64_t, uint64_t>> ChartDays(const NoteIndex& index) {
  // Relies on per_day running from the earliest day to the latest: front and back are taken as the
  // ends of the period here and in the functions that use the list.
  std::vector<std::pair<int64_t, uint64_t>> days(index.per_day.begin(),
                                                 index.per_day.end());
  // Two years with one leap day: 365 + 366. The test below compares the difference of the end
  // days, which is one less than the number of days, so 731 days (a difference of 730) are still
  // filled and 732 are not.
  constexpr int64_t kMostFilled = 731;
  // The empty test must come first, as front and back of an empty vector are undefined.
  if (days.empty() || days.back().first - days.front().first >= kMostFilled)
    return days;
  std::vector<std::pair<int64_t, uint64_t>> filled;
  for (int64_t day = days.front().first; day <= days.back().first; ++day) {
    auto found = index.per_day.find(day);
    // A day without uploads gets a zero, so a bar's place tells its date. Uploads on days 20807
    // and 20810 alone give four entries, the middle two zero.
    filled.emplace_back(day, found == index.per_day.end() ? 0 : found->second);
  }
  return filled;
}

// Whether `days` are every day from the first to the last.
bool Filled(const std::vector<std::pair<int64_t, uint64_t>>& days) {
  // Enough for distinct days in rising order: the span equals the count just when no day is
  // missing. Days 20807 and 20810 span 4 but count 2, so they are not filled. A log with uploads
  // on each day passes however long it is, even past the limit ChartDays fills to.
  return days.empty() || days.back().first - days.front().first + 1 ==
                             static_cast<int64_t>(days.size());
}

// A chart of this many days or more has month marks under it.
constexpr size_t kMarkedFrom = 60;

// The names of the months under a chart of every day, each at its first
// day (the year for January; every third month where there are more than
// twelve), placed by its share of the chart's width so that they keep
// their shape at any width. None so near the right end that it would run
// past it.
void AppendMonthNames(std::string& out,
                      const std::vector<std::pair<int64_t, uint64_t>>& days,
                      int step) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};
  // The chart's width in its own units. It matches the viewBox AppendChart writes because names
  // are asked for only from kMarkedFrom days on, well above that chart's smallest width; that also
  // keeps the divisor below from being zero.
  const size_t width = days.size() * static_cast<size_t>(step);
  // With more than 400 days the names left are those of January, April, July and October, the
  // months where month - 1 divides by 3.
  int every = days.size() > 400 ? 3 : 1;
  out += "<svg class=\"months\" aria-hidden=\"true\">";
  for (size_t i = 0; i < days.size(); ++i) {
    std::string iso = IsoDate(days[i].first);
    // The text is taken to be year, month and day as in 2026-12-01: the ending picks the first of
    // a month, and the fixed places 0 and 5 below give the year and the month.
    if (!iso.ends_with("-01")) continue;
    int month = std::stoi(iso.substr(5, 2));
    // Tenths of a percent in whole numbers, rounded down, so no floating point is needed. In a
    // chart of 365 days the mark at index 31 gives 31 * 12 * 1000 / 4380 = 84, written as 8.4%.
    size_t per_mille = i * static_cast<size_t>(step) * 1000 / width;
    if ((month - 1) % every != 0 || per_mille > 920) continue;
    // Every other month's name gives way on a phone's width.
    out += (month % 2 == 0 ? "<text class=\"odd\" x=\"" : "<text x=\"") +
           std::to_string(per_mille / 10) + "." +
           std::to_string(per_mille % 10) + "%\" y=\"11\">" +
           (month == 1 ? iso.substr(0, 4) : std::string(kMonths[month - 1])) +
           "</text>";
  }
  out += "</svg>\n";
}

void AppendChart(std::string& out, const NoteIndex& index) {
  // Has the zero days filled in where the period is short enough. The bars use this list, while
  // the table further down goes through per_day itself and so lists no filled-in day.
  const auto days = ChartDays(index);
  out +=
      "<section aria-labelledby=\"per-day\">\n<h2 id=\"per-day\">Uploads per "
      "day</h2>\n";
  if (days.empty()) {
    out += "<p class=\"dim\">No upload of a known day.</p>\n";
  } else {
    // The largest count sets the scale and divides in each bar's height below, so at least one day
    // must have a count above zero.
    uint64_t most = 0;
    for (const auto& day : days) most = std::max(most, day.second);
    // Bars 10 units wide and 2 apart, the tallest 100 high; a few days do
    // not fill the width.
    constexpr int kStep = 12;
    // The drawing is stretched to the full width of the page, so without a least number of columns
    // a single day would be one huge bar. With 14 columns of 12 units, three days take 36 of 168
    // units.
    size_t columns = std::max<size_t>(days.size(), 14);
    std::string range =
        IsoDate(days.front().first) + " to " + IsoDate(days.back().first);
    out +=
        "<svg class=\"chart\" viewBox=\"0 0 " +
        std::to_string(columns * kStep) +
        " 100\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"Uploads "
        "per day, " +
        range + "\">\n";
    // A month mark makes sense only where place stands for date. In a list with gaps the first of
    // a month may be absent, and equal distances would not be equal times.
    const bool marked = days.size() >= kMarkedFrom && Filled(days);
    // The line stands at i * 12, in the middle of the gap between two bars: the bar before ends
    // one unit to its left and this day's begins one unit to its right.
    for (size_t i = 0; marked && i < days.size(); ++i)
      if (IsoDate(days[i].first).ends_with("-01"))
        out += "<line x1=\"" + std::to_string(i * kStep) + "\" y1=\"0\" x2=\"" +
               std::to_string(i * kStep) + "\" y2=\"100\"/>\n";
    for (size_t i = 0; i < days.size(); ++i) {
      // Rounded up, so a day with any upload stays visible: with a most of 300, one upload gives
      // (100 + 299) / 300 = 1, none gives 0 and 300 give exactly 100.
      uint64_t height = (days[i].second * 100 + most - 1) / most;
      // SVG counts y downwards, so a bar starts at 100 less its height in order to stand on the
      // bottom edge. Its title element is what a browser shows when the pointer rests on it.
      out += "<rect x=\"" + std::to_string(i * kStep + 1) + "\" y=\"" +
             std::to_string(100 - height) + "\" width=\"10\" height=\"" +
             std::to_string(height) + "\"><title>" + IsoDate(days[i].first) +
             ": " + Counted(days[i].second, "upload") + "</title></rect>\n";
    }
    out += "</svg>\n";
    if (marked) AppendMonthNames(out, days, kStep);
    out += "<p class=\"axis\"><span>" + IsoDate(days.front().first) +
           "</span><span>most in a day: " + std::to_string(most) +
           "</span><span>" + IsoDate(days.back().first) + "</span></p>\n";
    out +=
        "<details><summary>The uploads of each day</summary>\n<table "
        "class=\"days\">\n<thead><tr><th scope=\"col\">Day</th><th "
        "scope=\"col\">Uploads</th></tr></thead>\n<tbody>\n";
    for (const auto& [day, count] : index.per_day)
      out += "<tr><td>" + IsoDate(day) + "</td><td>" + std::to_string(count) +
             "</td></tr>\n";
    out += "</tbody>\n</table>\n</details>\n";
  }
  // Outside the branches above, so these uploads are told even where no day is known and no chart
  // is drawn.
  if (index.undated > 0)
    out += "<p class=\"dim\">" + Counted(index.undated, "upload") +
           " of no known day.</p>\n";
  out += "</section>\n";
}

}  // namespace

void AppendHtmlOfLog(std::string& out, std::string_view bytes) {
  RowWriter(out, 6 * bytes.size()).PutLogText(bytes, kHtmlPlain, EscapeHtml);
}

std::string HtmlHead(const ListingHead& head, const ListingSummary& summary) {
  // The policy lets the browser apply only the style and script whose hashes stand here. The
  // hashes cover the exact bytes between the tags, the newline at the start of each text included,
  // so kStyle here and kScript in HtmlTail must be written unchanged; even a blank added beside
  // them would make the browser refuse them.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'sha256-" +
      Sha256Base64(kStyle) + "'; script-src 'sha256-" + Sha256Base64(kScript) +
      "'; base-uri 'none'; form-action 'none'\">\n<meta name=\"generator\" "
      "content=\"QUILLBOX\">\n<title>";
  // The board's name where it was given.
  std::string named;
  // Escaped once and used for both the title and the heading. It stays empty without a board name,
  // which is how the heading below knows to fall back.
  if (!head.title.empty()) {
    AppendHtmlOfLog(named, head.title);
    out += named + ": uploads";
  } else {
    out += "Uploads";
  }
  // The attribute is written only for a positive number of seconds. Without it the script reads
  // zero and stops before it sets the reload timer.
  out += "</title>\n<style>" + std::string(kStyle) +
         "</style>\n</head>\n<body" +
         (head.reload_seconds > 0
              ? " data-reload=\"" + std::to_string(head.reload_seconds) + "\""
              : std::string()) +
         ">\n<header>\n<h1>" +
         (named.empty() ? std::string("Uploads") : named) + "</h1>\n";
  out += "<p class=\"period\">From " + MomentHtml(head.from) + " through " +
         MomentHtml(head.through) + "</p>\n";
  if (std::optional<std::string> window = ShownWindow(head))
    out += "<p class=\"window\">" + *window + "</p>\n";
  out += "<p class=\"totals\"><strong id=\"uploads\">" +
         std::to_string(summary.uploads) + "</strong> " +
         (summary.uploads == 1 ? "upload" : "uploads") +
         " by <strong id=\"uploaders\">" + std::to_string(summary.uploaders) +
         "</strong> " + (summary.uploaders == 1 ? "caller" : "callers") +
         "</p>\n</header>\n<main>\n";
  // The index is followed without a test, so the summary must point to one that lives through this
  // call.
  AppendChart(out, *summary.index);
  out +=
      "<section aria-labelledby=\"top\">\n<h2 id=\"top\">Top "
      "uploaders</h2>\n";
  if (summary.top.empty()) {
    out += "<p class=\"dim\">No uploads.</p>\n";
  } else {
    out += "<ol class=\"top\">\n";
    // The places are numbered by the browser from the order of the items, so the list must come
    // with the highest first.
    for (const auto& [name, count] : summary.top) {
      out += "<li><span class=\"name\">";
      AppendHtmlOfLog(out, name);
      out += "</span> <span class=\"n\">" + Counted(count, "upload") +
             "</span></li>\n";
    }
    out += "</ol>\n";
  }
  // The search field starts hidden and the script reveals it, so a browser without scripts shows
  // no dead field. The script gives up at once if one of the ids find, q, shown or all is missing.
  out +=
      "</section>\n<section aria-labelledby=\"every\">\n<h2 id=\"every\">Every "
      "upload, by uploader</h2>\n<p class=\"find\" id=\"find\" hidden><label "
      "for=\"q\">Find </label><input id=\"q\" type=\"search\" "
      "autocomplete=\"off\" placeholder=\"a file, a caller, a day\"> <span "
      "id=\"shown\" aria-live=\"polite\"></span></p>\n<div class=\"all\" "
      "id=\"all\">\n";
  return out;
}

// One details element for each uploader, with one summary and one table body, since the script
// reads the first of each. Whether it is written open matters later too: the script goes back to
// that state when the filter is cleared.
void AppendHtmlUploader(std::string& out, std::string_view name, uint64_t count,
                        bool open) {
  out += open ? "<details class=\"who\" open>" : "<details class=\"who\">";
  out += "<summary><span class=\"name\">";
  AppendHtmlOfLog(out, name);
  out += "</span> <span class=\"n\">";
  out += Counted(count, "upload");
  out +=
      "</span></summary>\n<table class=\"files\"><colgroup><col><col "
      "class=\"day\"><col class=\"time\"><col "
      "class=\"node\"></colgroup>\n<thead><tr><th scope=\"col\">File</th><th "
      "scope=\"col\">Day</th><th scope=\"col\">Time</th><th "
      "scope=\"col\">Node</th></tr></thead>\n<tbody>\n";
}

// Always writes four cells, empty where a fact is unknown, because the script sorts by cell
// number: day and time together for column 1, the node as a number for column 3, where an empty
// cell counts as -1 and comes before node 0.
void AppendHtmlRow(std::string& out, const ListingRow& row) {
  // The 80 is for what is not the file: the tags take 46 bytes, and a day like 2026-12-20, a time
  // like 23:59:59 and node 65534 add 23, making 69. Longer markup here needs a larger number.
  RowWriter to(out, 6 * row.file.size() + 80);
  to.Put("<tr><td>");
  to.PutLogText(row.file, kHtmlPlain, EscapeHtml);
  to.Put("</td><td>");
  if (row.day) to.Put(*row.day);
  to.Put("</td><td>");
  if (row.time) to.PutTime(*row.time);
  to.Put("</td><td>");
  if (row.node) to.PutNumber(*row.node);
  to.Put("</td></tr>\n");
}

void AppendHtmlUploaderEnd(std::string& out) {
  out += "</tbody>\n</table>\n</details>\n";
}

// First closes what HtmlHead left open. The script comes last in the body because it looks up its
// elements as soon as it runs, and the uploaders' rows must be there by then.
std::string HtmlTail(const ListingHead& head) {
  return "</div>\n</section>\n</main>\n<footer>Made by QUILLBOX on <time "
         "datetime=\"" +
         IsoGenerated(head.generated) + "\">" + ShownGenerated(head) +
         "</time></footer>\n<script>" + std::string(kScript) +
         "</script>\n</body>\n</html>\n";
}

}  // namespace quillbox
