// Writes a callers log of our own making for benchmarks: a busy multi-node
// board, about a quarter of the lines uploads. Deterministic for a seed.
//
//   quillbox_make_log SIZE_BYTES CALLERS [UPLOAD_PERCENT] [SEED] [scattered]
//       > log
//
// CALLERS distinct caller names are drawn from; UPLOAD_PERCENT (default 50)
// is the chance that an activity line is an upload (0: a log without any).
// With "scattered", each call is dated a year drawn from 1980 to 2079, not
// in the log's order, on its caller header.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// This is the SplitMix64 generator: the state steps by a fixed odd constant and the result is a
// mix of the new state. Any seed therefore serves, 0 included, and the unsigned wraparound is
// intended. Changing a constant, or adding or moving a draw, changes the log every seed gives.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive, since 0 would divide by zero and a negative n would turn
  // into a huge unsigned divisor.
  int Below(int n) {
    return static_cast<int>(Next() % static_cast<uint64_t>(n));
  }
};

const char* kFirst[] = {"Marla", "Dex",  "Pip",  "Rook",   "Wren",
                        "Ozzie", "Juno", "Hal",  "Tamsin", "Ike",
                        "Lola",  "Gus",  "Nell", "Abe",    "Vera",
                        "Cole",  "Ida",  "Rex",  "Mae",    "Otis"};
const char* kLast[] = {"Quint",  "Holloway", "Ardent", "Tanager", "Calloway",
                       "Brandt", "Petrakis", "Vesper", "Oakes",   "Moreau"};
const char* kCities[] = {"Dayton, OH", "Bremerton, WA", "Tulsa, OK",
                         "Macon, GA",  "Eugene, OR",    "Flint, MI"};
// The table sizes are repeated as literals where the tables are drawn from (17 here, 7 for the
// extensions, 6 for the cities, 20 and 10 for the names), so a new entry needs its literal changed
// too.
const char* kStems[] = {
    "QMODEM",   "TETRIS",   "PKZ",      "BBSLIST", "FONTS", "MODEMFAQ",
    "ANSIART",  "STARGATE", "CHESS",    "DRUMKIT", "WX",    "TAXES",
    "ZORKNOTE", "VGAUTIL",  "HAMRADIO", "DOOMWAD", "SOUNDS"};
const char* kExts[] = {"ZIP", "ARJ", "LZH", "TXT", "GIF", "EXE", "MOD"};

// Reads n as mixed digits: first name n % 20, last name the next digit in base 10, and past those
// 200 pairs a number that keeps names distinct. For example, 425 gives first name 5, last name 21
// % 10 = 1 and suffix 2: "Ozzie Holloway 2".
std::string CallerName(uint64_t n) {
  std::string name = kFirst[n % 20];
  name.append(" ").append(kLast[(n / 20) % 10]);
  if (n >= 200) name.append(" ").append(std::to_string(n / 200));
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s SIZE_BYTES CALLERS [UPLOAD_PERCENT] [SEED] "
                 "[scattered]\n",
                 argv[0]);
    return 2;
  }
  uint64_t size = std::strtoull(argv[1], nullptr, 10);
  uint64_t callers = std::strtoull(argv[2], nullptr, 10);
  int upload_percent = argc > 3 ? std::atoi(argv[3]) : 50;
  Random random{argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1};
  const bool scattered = argc > 5 && std::string(argv[5]) == "scattered";
  if (callers == 0) callers = 1;

  std::string out;
  out.reserve(1 << 20);
  uint64_t written = 0;
  auto flush = [&] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    written += out.size();
    out.clear();
  };
  out += "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<<<<<\r\n";
  uint64_t number = 1000, seconds = 60;
  char line[256];
  while (written + out.size() < size) {
    auto clock = [&] {
      seconds += static_cast<uint64_t>(random.Below(240));
      std::snprintf(line, sizeof line, "%02d:%02d:%02d",
                    static_cast<int>(seconds / 3600 % 24),
                    static_cast<int>(seconds / 60 % 60),
                    static_cast<int>(seconds % 60));
      return std::string(line);
    };
    std::string name = CallerName(random.Next() % callers);
    std::string at = clock();
    // Each draw in a statement of its own: the order of a call's arguments
    // is the compiler's, and the same seed must give the same log anywhere.
    int node = 1 + random.Below(8);
    int year = scattered ? 1980 + random.Below(100) : 2026;
    std::snprintf(
        line, sizeof line,
        "*** CALLER # %llu on Node %d at %s on 12-20-%d *** ANSI graphics "
        "*** error correcting modem ***\r\n",
        static_cast<unsigned long long>(number++), node, at.c_str(), year);
    out += line;
    const char* city = kCities[random.Below(6)];
    int baud = random.Below(2) ? 14400 : 28800;
    int left = 10 + random.Below(80);
    std::snprintf(line, sizeof line,
                  "%s called at %s from %s, %d baud, %d minutes left today\r\n",
                  name.c_str(), at.c_str(), city, baud, left);
    out += line;
    for (int k = random.Below(7); k > 0; --k) {
      std::string file = kStems[random.Below(17)];
      file += std::to_string(random.Below(100));
      file += ".";
      file += kExts[random.Below(7)];
      std::string when = clock();
      // Four draws, whichever the line: the same log on any compiler.
      int a = random.Below(900), b = random.Below(1000);
      int c = random.Below(2000), d = random.Below(60);
      if (random.Below(100) < upload_percent)
        std::snprintf(
            line, sizeof line,
            "     Uploaded %s at %s, %d,%03d bytes, %d cps, credited %d "
            "minutes to the Uploads area (new files)\r\n",
            file.c_str(), when.c_str(), a, b, 1400 + c, d);
      else if (random.Below(2))
        std::snprintf(
            line, sizeof line,
            "     Downloaded %s at %s, %d,%03d bytes, %d cps, from the "
            "Files area (all files)\r\n",
            file.c_str(), when.c_str(), a, b, 1400 + c);
      else
        std::snprintf(
            line, sizeof line,
            "     Read %d messages in Conference %d (General Chat), replied "
            "to %d and left %d new ones\r\n",
            a % 80, 1 + b % 9, c % 5, d % 3);
      out += line;
    }
    std::string off = clock();
    int minutes = 1 + random.Below(60);
    int calls = 1 + random.Below(9);
    std::snprintf(line, sizeof line,
                  "     Logged off at %s, on for %d minutes, %d calls today, "
                  "normal disconnect\r\n",
                  off.c_str(), minutes, calls);
    out += line;
    if (out.size() >= (1 << 20)) flush();
  }
  out += "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";
  flush();
  return 0;
}
