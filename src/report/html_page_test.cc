#include "report/html_page.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/sha256.h"
#include "report/listing.h"

namespace quillbox {
namespace {

// Callers who chose their names and files to break the page.
struct Hostile {
  UploaderTable table;
  UploadNotes notes;
  Hostile() {
    notes.log_starts = {0};
    auto add = [&](std::string_view name, std::string_view file,
                   std::optional<int64_t> day) {
      UploaderTable::Stored stored = table.Record(name, file);
      notes.notes.emplace_back(stored.uploader,
                               UploadFacts{day, ClockTime{3600, false}, 2, 1});
    };
    add("</script><script>alert(1)</script> ",
        "<img src=x onerror=alert(1)>.ZIP", 20807);
    add("Ann \"O'Hara\" & Co", "A\x1b[31m\x81.ZIP", 20809);
    add("Ann \"O'Hara\" & Co", "B.ZIP", std::nullopt);
  }
};

// The text between `open` and `close` at their first place.
std::string Between(const std::string& text, std::string_view open,
                    std::string_view close) {
  size_t from = text.find(open);
  if (from == std::string::npos) return "";
  from += open.size();
  return text.substr(from, text.find(close, from) - from);
}

size_t Count(const std::string& text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++count;
  return count;
}

TEST(HtmlPageTest, WhatCallersTypedIsTextAndNothingElseRuns) {
  Hostile hostile;
  StringSink page;
  WriteListing(ListingForm::kHtml, {}, hostile.table, hostile.notes,
               {"callers.log"}, page);
  const std::string& html = page.text();
  // No element came from a name: one script, ours; no image; no escape.
  EXPECT_EQ(Count(html, "<script"), 1u);
  EXPECT_EQ(Count(html, "</script"), 1u);
  EXPECT_EQ(Count(html, "<img"), 0u);
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;.ZIP"),
            std::string::npos);
  EXPECT_NE(html.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;<"),
            std::string::npos);  // its trailing blank dropped
  EXPECT_NE(html.find("Ann &quot;O&#39;Hara&quot; &amp; Co"),
            std::string::npos);
  // The log's bytes as code page 437: ESC's arrow, u umlaut.
  EXPECT_NE(html.find("A\xE2\x86\x90[31m\xC3\xBC.ZIP"), std::string::npos);
  // The policy names the hashes of the style and the script as they are.
  std::string policy =
      Between(html, "Content-Security-Policy\" content=\"", "\"");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(
      policy.find("'sha256-" +
                  Sha256Base64(Between(html, "<style>", "</style>")) + "'"),
      std::string::npos);
  EXPECT_NE(
      policy.find("'sha256-" +
                  Sha256Base64(Between(html, "<script>", "</script>")) + "'"),
      std::string::npos);
  EXPECT_EQ(Count(html, "://"), 0u) << "nothing named outside the page";
}

TEST(HtmlPageTest, HeadTellsTotalsDaysAndTopAndEachUploadHasItsRow) {
  Hostile hostile;
  ListingHead head;
  head.from = {20807, ClockTime{1, true}};
  head.since = 20807;
  StringSink page;
  WriteListing(ListingForm::kHtml, head, hostile.table, hostile.notes,
               {"callers.log"}, page);
  const std::string& html = page.text();
  EXPECT_NE(html.find("<strong id=\"uploads\">3</strong> uploads by <strong "
                      "id=\"uploaders\">2</strong> callers"),
            std::string::npos);
  EXPECT_NE(html.find("<time datetime=\"2026-12-20T00:00:01\">2026-12-20 "
                      "00:00:01</time> through an unknown time"),
            std::string::npos);
  EXPECT_NE(html.find("Only the uploads since 2026-12-20</p>"),
            std::string::npos);
  // Three days from the first to the last, the one between of none.
  EXPECT_EQ(Count(html, "<rect "), 3u);
  EXPECT_NE(html.find("<title>2026-12-21: 0 uploads</title>"),
            std::string::npos);
  EXPECT_NE(html.find("1 upload of no known day."), std::string::npos);
  // The top: most first, and a row per upload with its facts.
  EXPECT_LT(html.find("<li><span class=\"name\">Ann"),
            html.find("<li><span class=\"name\">&lt;/script"));
  EXPECT_EQ(Count(html.substr(html.find("id=\"all\"")), "<tr><td>"), 3u);
  EXPECT_NE(
      html.find("<tr><td>B.ZIP</td><td></td><td>01:00</td><td>2</td></tr>"),
      std::string::npos);
  EXPECT_EQ(Count(html, "<details class=\"who\" open>"), 2u);
}

TEST(HtmlPageTest, TheFirstUploadersAreOpenWhileTheirUploadsAreFew) {
  // 600 + 400 fit the uploads shown open; the next is shown closed, and
  // so is every one after it, however few its uploads.
  for (int first : {600, 1001}) {
    UploaderTable table;
    UploadNotes notes;
    notes.log_starts = {0};
    auto add = [&](const std::string& name, int count) {
      for (int i = 0; i < count; ++i)
        notes.notes.emplace_back(table.Record(name, "F.ZIP").uploader,
                                 UploadFacts{});
    };
    add("A", first);
    add("B", 400);
    add("C", 5);
    add("D", 1);
    StringSink page;
    WriteListing(ListingForm::kHtml, {}, table, notes, {"callers.log"}, page);
    const std::string& html = page.text();
    EXPECT_EQ(Count(html, "<details class=\"who\" open>"),
              first == 600 ? 2u : 0u);
    EXPECT_EQ(Count(html, "<details class=\"who\">"), first == 600 ? 2u : 4u);
    EXPECT_EQ(Count(html, "<tr><td>F.ZIP</td>"), first + 406u);
  }
}

TEST(HtmlPageTest, NoUploadsIsAWholePage) {
  UploaderTable table;
  UploadNotes notes;
  StringSink page;
  WriteListing(ListingForm::kHtml, {}, table, notes, {"callers.log"}, page);
  EXPECT_NE(page.text().find("No upload of a known day."), std::string::npos);
  EXPECT_TRUE(page.text().ends_with("</html>\n"));
}

}  // namespace
}  // namespace quillbox
