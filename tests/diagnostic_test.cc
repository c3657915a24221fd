// The diagnostic on standard error: one line in the form Unix tools use,
// for every run that ends on the error path, while standard output keeps
// its exact bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOpening =
    "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";

// googletest builds a new fixture object for each test, so files written by one test are not seen
// by the next; the cases looped over inside one test do share the directory.
class DiagnosticTest : public ::testing::Test {
 protected:
  // Runs in the test's directory with relative file names, which is why the expected messages can
  // say "bad.log" with no path before it.
  Result Run(const std::vector<std::string>& args) {
    return RunQuillbox(args, dir_.path());
  }
  TempDir dir_;
};

TEST_F(DiagnosticTest, EachKindOfFailureNamesFileLineAndCause) {
  struct Case {
    const char* what;
    std::string log;  // written to bad.log
    // The whole of standard error except its final line feed, which the loop adds.
    std::string want;
  } cases[] = {
      {"caller line", kOpening + "*** CALLER # 1 ***\r\nAnn Lee phoned in\r\n",
       "quillbox: bad.log:3: Illegal function call: a caller line without "
       "\"called\""},
      {"upload line", kOpening + "\r\n\r\n     Uploaded QMODEM.ZIP\r\n",
       "quillbox: bad.log:4: Illegal function call: an upload line without "
       "\"at\""},
      {"upload too soon", kOpening + "at Uploaded X\r\n",
       "quillbox: bad.log:2: Illegal function call: an upload line whose "
       "\"at\" comes before the file name"},
      {"closing line", kOpening + "This callers log was ended early\r\n",
       "quillbox: bad.log:2: Illegal function call: a closing line without "
       "\"!<<<<<<<<<<<<\" after its first 17 characters"},
      {"opening line", "This callers log was started 12-20-2026\r\n",
       "quillbox: bad.log:1: Illegal function call: an opening line without "
       "\". <<<\" after its first 20 characters"},
      {"a field on a later line of a comma line",
       kOpening + "x, y, CALLER # 2\r\nnobody\r\n",
       "quillbox: bad.log:3: Illegal function call: a caller line without "
       "\"called\""},
      {"long field", kOpening + std::string(40000, 'x') + "\r\n",
       "quillbox: bad.log:2: Illegal function call: a field longer than "
       "32,767 characters"},
      {"line feeds only",
       [] {
         std::string log = "This callers log was started 12-20-2026 . <<<\n";
         for (int i = 0; i < 2000; ++i)
           log += "Caller " + std::to_string(i) + " called at 00:01\n";
         return log;
       }(),
       "quillbox: bad.log:1: Illegal function call: a field longer than "
       "32,767 characters: the log's lines end with line feeds only, so it "
       "reads as one field; convert it with unix2dos or sed 's/$/\\r/'"},
      {"unclosed quote", kOpening + "\"" + std::string(40000, 'x'),
       "quillbox: bad.log:2: Illegal function call: a quoted field longer "
       "than 32,767 characters (a double quote that is never closed?)"},
      // Blanks where the board is still writing are no line yet: a Ctrl-Z
      // ends the log's data here.
      {"blanks at the end", kOpening + "   \x1a",
       "quillbox: bad.log:2: Input past end of file: only blanks after the "
       "last line end"},
      {"empty", "",
       "quillbox: bad.log:1: Input past end of file: the log is "
       "empty"},
  };
  for (const Case& c : cases) {
    // Replaces the log of the case before; r.txt is not removed between cases.
    WriteFile(dir_ / "bad.log", c.log);
    Result r = Run({"/I", "bad.log", "/O", "r.txt"});
    // Compares all of standard error, so a second line or a missing line feed fails as well as a
    // wrong cause.
    EXPECT_EQ(r.err, c.want + "\n") << c.what;
    EXPECT_TRUE(EndsWithError(r.out, "[A-Za-z ]+")) << c.what;  // as before
  }
}

TEST_F(DiagnosticTest, FilesAndTheCommandLine) {
  // Must exist before the loop: the case with "/O dir" expects the message for a directory.
  fs::create_directory(dir_ / "dir");
  // Written once for all the cases. An opening line alone is a log that runs without a diagnostic,
  // as the check after the loop shows, so the failures that use it come from the report's name or
  // the arguments.
  WriteFile(dir_ / "callers.log", kOpening);
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"/I", "missing.log", "/O", "r.txt"},
       "quillbox: missing.log: File not found: No such file or directory"},
      {{"/I", "callers.log", "/O", "nodir/r.txt"},
       "quillbox: nodir/r.txt: Path not found: a directory in the name does "
       "not exist"},
      {{"/I", "callers.log", "/O", "dir"},
       "quillbox: dir: Path/File access error: it is a directory"},
      {{"/I", "callers.log", "/O", "callers.log"},
       "quillbox: callers.log: File already open: the report names the log"},
      {{"/I", "callers.log", "/O", "/dev/full"},
       "quillbox: /dev/full: Disk full: No space left on device"},
      {{"/O", "a", "/I", "b"},
       "quillbox: Illegal function call: \"/O\" comes before \"/I\" on the "
       "command line"},
      {{"callers.log"},
       "quillbox: the command line names no log and report (/I LOG /O "
       "REPORT, or /M); see 'quillbox --help'"},
      {{"/M"},
       "quillbox: standard input: Input past end of file: no more "
       "answers"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.err, c.want + "\n") << c.args[0];
  }
  // Runs that succeed leave standard error empty. This one also needs callers.log still readable
  // after the case that named it as the report.
  EXPECT_EQ(Run({"/I", "callers.log", "/O", "r.txt"}).err, "");
  EXPECT_EQ(Run({"--help"}).err, "");
}

TEST_F(DiagnosticTest, APipeAsTheLogGivesTheByteOffset) {
  // The log travels in an environment variable, which the shell expands inside double quotes, so
  // its CR LF pairs and "<" signs reach the pipe unchanged. In the script "$0" is the program and
  // "$@" its arguments.
  setenv("LOG", (kOpening + "CALLER # 1\r\nnobody\r\n").c_str(), 1);
  Result r =
      RunQuillboxUnder({"bash", "-c", "printf '%s' \"$LOG\" | \"$0\" \"$@\""},
                       {"/I", "/dev/stdin", "/O", "r.txt"}, dir_.path());
  // Removed before the checks, so later runs from this process do not inherit it.
  unsetenv("LOG");
  // The offset is the number of bytes before the failing line: 61 for the opening and 12 for
  // "CALLER # 1" with its CR LF, so byte 73, the "n" of "nobody".
  EXPECT_EQ(r.err,
            "quillbox: /dev/stdin: byte " +
                std::to_string(kOpening.size() + 12) +
                ": Illegal function call: a caller line without \"called\"\n");
}

TEST_F(DiagnosticTest, EachFailingStatementHasItsOwnAddress) {
  WriteFile(dir_ / "caller.log", kOpening + "CALLER # 1\r\nnobody\r\n");
  WriteFile(dir_ / "upload.log", kOpening + " Uploaded X\r\n");
  WriteFile(dir_ / "closing.log", kOpening + "This callers log was ended\r\n");
  // A set keeps equal addresses once, so four runs give four entries only if no two statements
  // share an address.
  std::set<std::string> addresses;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"/I", "caller.log", "/O", "r.txt"},
           {"/I", "upload.log", "/O", "r.txt"},
           {"/I", "closing.log", "/O", "r.txt"},
           {"/O", "a", "/I", "b"}}) {
    Result r = Run(args);
    std::smatch address;
    // Stops the test when no address is found, since the match is read right after. The match
    // points into r.out, so it is copied into the set while r still lives.
    ASSERT_TRUE(std::regex_search(
        r.out, address,
        std::regex("Illegal function call in module QUILLBOX at address "
                   "([0-9A-F]{4}:[0-9A-F]{4})")))
        << r.out;
    addresses.insert(address[1]);
  }
  EXPECT_EQ(addresses.size(), 4u);
}

}  // namespace
}  // namespace quillbox::testing
