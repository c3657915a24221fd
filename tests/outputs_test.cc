// Every output of one reading (--write beside /O): each the bytes a run of
// its own makes, and refused where it cannot be told apart.
#include <gtest/gtest.h>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

// Runs quillbox on a copy of the sample log in a temporary directory and checks the files it
// leaves there. One test compares each form written in a shared run with the file a separate run
// makes for that form alone. The other gives arguments that must be refused and checks that the
// directory is left unchanged. Both go through Run, which fixes the clock so that separate runs
// can be compared byte for byte.
class OutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log",
                  dir_ / "callers.log");
  }
  // `env` is pasted unquoted before exec, so one string can hold several assignments parted by
  // spaces. Bash gets quillbox's path as $0 and `args` as $@, which keeps an argument such as
  // "--title=Quill & <Box>" whole.
  Result Run(const std::vector<std::string>& args,
             const std::string& env = "") {
    return RunQuillboxUnder({"bash", "-c",
                             "QUILLBOX_TEST_NOW=2026-12-26T04:30:00 " + env +
                                 " exec \"$0\" \"$@\""},
                            args, dir_.path());
  }
  TempDir dir_;
};

TEST_F(OutputsTest, OneReadingWritesEachFormAsARunOfItsOwn) {
  const char* forms[] = {"text", "csv", "json", "html", "ansi"};
  for (const char* env : {"QUILLBOX_THREADS=1",
                          "QUILLBOX_THREADS=4 QUILLBOX_TEST_BLOCK_SIZE=256"}) {
    std::vector<std::string> args = {"--quiet", "--since=2026-12-20",
                                     "--title=Quill & <Box>"};
    for (const char* form : forms)
      args.push_back(std::string("--write=") + form + ":all." + form);
    args.insert(args.end(), {"/I", "callers.log", "/O", "report.txt"});
    // An old output's mode is kept, as the report's is.
    WriteFile(dir_ / "all.html", "old page");
    // A new file would hardly get 0604 under a usual umask, so finding it after the run shows that
    // the mode was carried over.
    fs::permissions(dir_ / "all.html", fs::perms(0604));
    Result all = Run(args, env);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(fs::status(dir_ / "all.html").permissions(), fs::perms(0604));
    for (const char* form : forms) {
      const std::string own = std::string("own.") + form;
      ASSERT_EQ(Run({"--quiet", "--since=2026-12-20", "--title=Quill & <Box>",
                     std::string("--listing=") + form, "/I", "callers.log",
                     "/O", own},
                    env)
                    .status,
                0);
      EXPECT_TRUE(ReadFile(dir_ / own) ==
                  ReadFile(dir_ / (std::string("all.") + form)))
          << env << " " << form;
    }
    // The shared run had no --listing, so this also holds the default report to the text form.
    EXPECT_EQ(ReadFile(dir_ / "report.txt"), ReadFile(dir_ / "own.text"));
  }
}

TEST_F(OutputsTest, AnOutputThatCannotBeToldApartIsRefused) {
  WriteFile(dir_ / "r.txt", "old report");
  // The ./r.txt case clashes with the /O r.txt that the loop adds to each case; the last case has
  // eight --write, one over the limit.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"--write=pdf:r.pdf"}, 2, "--write: 'pdf' is none of text, csv"},
      {{"--write=html"}, 2, "--write: 'html' is not FORM:FILE"},
      {{"--write=csv:"}, 2, "is not FORM:FILE"},
      {{"--write=csv:./r.txt"},
       55,
       "the outputs r.txt and ./r.txt are one file"},
      {{"--write=csv:-", "--write=json:/dev/stdout"},
       55,
       "the outputs - and /dev/stdout are one file"},
      {{"--write=csv:a", "--write=csv:b", "--write=csv:c", "--write=csv:d",
        "--write=csv:e", "--write=csv:f", "--write=csv:g", "--write=csv:h"},
       2,
       "--write: at most 7 outputs beside /O"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"/I", "callers.log", "/O", "r.txt"});
    Result r = Run(args);
    EXPECT_EQ(r.status, c.status) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
    // Entries sorts the names, and a refused run must not leave even an empty r.pdf or a.
    EXPECT_EQ(Entries(dir_.path()),
              (std::vector<std::string>{"callers.log", "r.txt"}));
  }
}

}  // namespace
}  // namespace quillbox::testing
