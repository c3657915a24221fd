#include "report/bulletin.h"

#include <algorithm>
#include <optional>

#include "base/dates.h"
#include "base/texts.h"
#include "output/glyphs.h"
#include "output/layout.h"
#include "output/pc_colours.h"

namespace quillbox {
namespace {

// The colours, the screen's own: headings as the screen's, rules and the
// credit as its credit, names yellow, files white, the rest grey.
constexpr int kHeading = kHeadingColour, kRule = kCreditColour,
              kName = kPcYellow, kFile = kPcWhite, kFact = kPcGrey,
              kBright = kPcWhite;

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kSauceTitle = 35;    // the SAUCE record's title field
constexpr char kHorizontal = '\xC4';  // the box-drawing line

// The SGR sequence of each colour, on the caller's own background: bold
// for the bright eight, as every BBS client knows it. Made once.
struct ColourSequences {
  char text[16][kSgrRoom] = {};
  size_t size[16] = {};
  constexpr ColourSequences() {
    for (int colour = 0; colour < 16; ++colour)
      size[colour] = PutSgr(text[colour], static_cast<uint8_t>(colour),
                            SgrForm{BrightAs::kBold, false, false});
  }
};
constexpr ColourSequences kColours;

void AppendColour(std::string& out, int colour) {
  out.append(kColours.text[colour], kColours.size[colour]);
}

// Whether the log's byte is sent as it is: anything but a control byte.
bool Sendable(char c) {
  auto byte = static_cast<uint8_t>(c);
  return byte >= 0x20 && byte != 0x7F;
}

// Bytes of the log as the bulletin sends them: code page 437 as it is, a
// control byte as its glyph's nearest printable character.
char Shown(char c) {
  if (Sendable(c)) return c;
  char room[4];
  return Glyph(static_cast<uint8_t>(c), /*utf8=*/false, room)[0];
}

// A line being written: its column, wrapping where the width ends.
class Line {
 public:
  explicit Line(std::string& out) : out_(out) {}
  int column() const { return column_; }
  /// Text from the log (or ours), in `colour`; past the width it goes on in
  /// the next line after `indent` blanks.
  void Text(std::string_view bytes, int colour, int indent = 0) {
    if (colour != colour_) AppendColour(out_, colour);
    colour_ = colour;
    while (!bytes.empty()) {
      if (column_ == kBulletinWidth) {
        End();
        Pad(indent);
      }
      // What fits in the line, at once where it holds no control byte.
      size_t fits = std::min(bytes.size(), size_t(kBulletinWidth - column_));
      std::string_view part = bytes.substr(0, fits);
      if (std::all_of(part.begin(), part.end(), Sendable))
        out_.append(part);
      else
        for (char c : part) out_ += Shown(c);
      column_ += static_cast<int>(fits);
      bytes.remove_prefix(fits);
    }
  }
  /// Blanks up to `column` (none where the line is there already).
  void Pad(int column) {
    if (column_ >= column) return;
    out_.append(static_cast<size_t>(column - column_), ' ');
    column_ = column;
  }
  /// Text that must stay whole: after a line end where it does not fit.
  void Whole(std::string_view text, int colour, int indent) {
    if (column_ + static_cast<int>(text.size()) > kBulletinWidth) {
      End();
      Pad(indent);
    }
    Text(text, colour, indent);
  }
  void End() {
    out_ += kLineEnd;
    column_ = 0;
  }

 private:
  std::string& out_;
  int column_ = 0;
  int colour_ = -1;  // none set by this line yet
};

void AppendRule(std::string& out) {
  AppendColour(out, kRule);
  out.append(kBulletinWidth, kHorizontal);
  out += kLineEnd;
}

// The file's column, and the facts' after it.
constexpr int kFileColumn = 2, kFactsColumn = 45;

// A row's facts appended to `out`: the day, the time and the node in their
// columns, the blanks after the last one dropped.
void AppendRowFacts(std::string& out, const ListingRow& row) {
  const size_t start = out.size();
  out.append(row.day ? std::string_view(*row.day)
                     : std::string_view("          "));
  out += ' ';
  size_t time_at = out.size();
  if (row.time) AppendTime(out, *row.time);
  if (row.node) {
    out.append(time_at + 9 - out.size(), ' ');
    out += "Node ";
    AppendNumber(out, *row.node);
  }
  out.resize(start +
             WithoutTrailingBlanks(std::string_view(out).substr(start)).size());
}

}  // namespace

std::string BulletinHead(const ListingHead& head,
                         const ListingSummary& summary) {
  std::string out = "\x1b[0m";
  Line line(out);
  if (head.title.empty()) {
    line.Text("Uploads on this board", kHeading);
  } else {
    line.Text("Uploads on ", kHeading);
    line.Text(head.title, kHeading);
  }
  line.End();
  AppendRule(out);
  line.Text("From " + ShownMoment(head.from) + " through " +
                ShownMoment(head.through),
            kFact);
  line.End();
  if (std::optional<std::string> window = ShownWindow(head)) {
    line.Text(*window, kFact);
    line.End();
  }
  line.Text(Counted(summary.uploads, "upload") + " by " +
                Counted(summary.uploaders, "caller"),
            kBright);
  line.End();
  line.End();
  if (!summary.top.empty()) {
    line.Text("Top uploaders", kHeading);
    line.End();
    int place = 0;
    for (const auto& [name, count] : summary.top) {
      std::string number = std::to_string(++place) + ".";
      line.Text(std::string(3 - std::min<size_t>(number.size(), 3), ' ') +
                    number + " ",
                kFact);
      line.Text(WithoutTrailingBlanks(name), kName, 4);
      line.Text(" ", kFact);
      line.Whole(Counted(count, "upload"), kFact, 4);
      line.End();
    }
    line.End();
  }
  line.Text("Every upload, by uploader", kHeading);
  line.End();
  AppendRule(out);
  return out;
}

void AppendBulletinUploader(std::string& out, std::string_view name,
                            uint64_t count) {
  Line line(out);
  line.Text(WithoutTrailingBlanks(name), kName);
  line.Text(" ", kFact);
  std::string told = "(";  // appended, not added: g++ 12 misreads that
  told += Counted(count, "upload");
  told += ')';
  line.Whole(told, kFact, 0);
  line.End();
}

void AppendBulletinRow(std::string& out, const ListingRow& row) {
  // No scratch of the thread's own (a thread_local would make a thread's
  // first row need memory that glibc aborts without): the facts go
  // straight into the row.
  std::string_view file = WithoutTrailingBlanks(row.file);
  if (file.size() < kFactsColumn - 1 - kFileColumn &&
      std::all_of(file.begin(), file.end(), Sendable)) {
    // The usual row, at once: the bytes Line makes of it below.
    out.append(kFileColumn, ' ');
    AppendColour(out, kFile);
    out.append(file);
    out.append(kFactsColumn - kFileColumn - file.size(), ' ');
    AppendColour(out, kFact);
    AppendRowFacts(out, row);
    out += kLineEnd;
    return;
  }
  AppendBulletinRowByLine(out, row);
}

void AppendBulletinRowByLine(std::string& out, const ListingRow& row) {
  std::string facts;
  AppendRowFacts(facts, row);
  Line line(out);
  line.Pad(kFileColumn);
  line.Text(WithoutTrailingBlanks(row.file), kFile, kFileColumn);
  // The facts after the file, or in a line of their own below a long one.
  if (line.column() >= kFactsColumn - 1) line.End();
  line.Pad(kFactsColumn);
  line.Text(facts, kFact);
  line.End();
}

void AppendBulletinUploaderEnd(std::string& out) { out += kLineEnd; }

std::string BulletinTail(const ListingHead& head) {
  std::string out;
  AppendRule(out);
  Line line(out);
  line.Text(std::string(kCreditText) + ", " + ShownGenerated(head), kRule);
  line.End();
  out += "\x1b[0m";
  return out;
}

std::string BulletinSauce(const ListingHead& head, uint64_t size,
                          uint64_t lines) {
  std::string record = "\x1A";
  auto field = [&](std::string_view text, size_t width, char pad) {
    std::string cut(text.substr(0, width));
    record += cut + std::string(width - cut.size(), pad);
  };
  auto number = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      record += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  // The board's name, or "Uploads", and the days where they fit; the
  // name's control bytes as the bulletin shows them.
  std::string title;
  for (char c : head.title.empty() ? std::string_view("Uploads")
                                   : std::string_view(head.title))
    title += Shown(c);
  if (std::string days = ShownDays(head);
      !days.empty() && title.size() + 1 + days.size() <= kSauceTitle)
    title += ' ' + days;
  char date[16];
  const std::tm& now = head.generated;
  std::snprintf(date, sizeof date, "%04d%02d%02d",
                std::clamp(now.tm_year + 1900, 0, 9999),
                std::clamp(now.tm_mon + 1, 1, 12),
                std::clamp(now.tm_mday, 1, 31));
  field("SAUCE", 5, ' ');
  field("00", 2, ' ');
  field(title, kSauceTitle, ' ');
  field("QUILLBOX", 20, ' ');
  field("", 20, ' ');  // no group
  field(date, 8, ' ');
  number(size <= UINT32_MAX ? size : 0, 4);
  number(1, 1);                   // a character stream,
  number(1, 1);                   // of ANSI
  number(kBulletinWidth + 1, 2);  // 80 columns
  number(lines <= UINT16_MAX ? lines : 0, 2);
  number(0, 2);
  number(0, 2);
  number(0, 1);  // no comments
  number(0, 1);  // no flags: the viewer's own spacing and aspect
  field("IBM VGA", 22, '\0');
  return record;
}

}  // namespace quillbox
