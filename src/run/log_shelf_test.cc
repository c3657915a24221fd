/*
 * Runs a shelf over two real files in a fresh temporary directory and changes them between its
 * construction and Open. A log rewritten in place must still open; a name moved to another file,
 * or gone, must throw RunError.
 */
#include "run/log_shelf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/errors.h"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

class LogShelfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp puts the name it made in place of the X's, so dir_ is set after it.
    std::string pattern = (fs::temp_directory_path() / "shelf-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    Write("callers.log", "today\n");
    Write("callers.log.1", "yesterday\n");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // An existing file is truncated and keeps its inode; a free name gets a new file.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }
  LogShelf Shelf() {
    return LogShelf(
        {(dir_ / "callers.log.1").string(), (dir_ / "callers.log").string()},
        [](const std::string&, const std::function<void()>& open) { open(); });
  }
  std::string ReadAll(LogFile& log) {
    std::string text(64, '\0');
    text.resize(log.Read(text.data(), text.size()));
    return text;
  }

  fs::path dir_;
};

TEST_F(LogShelfTest, EachLogIsOpenedAgainAsTheFileItWas) {
  LogShelf shelf = Shelf();
  ASSERT_EQ(shelf.size(), 2u);
  EXPECT_EQ(ReadAll(shelf.Open(0)), "yesterday\n");
  shelf.Close(0);
  // Written on, it is still the same file.
  Write("callers.log", "today\nand more\n");
  EXPECT_EQ(ReadAll(shelf.Open(1)), "today\nand more\n");
}

TEST_F(LogShelfTest, ARotationBetweenTheOpeningAndTheReadingIsAnError) {
  LogShelf shelf = Shelf();
  // Oldest first: the other order would replace callers.log.1 and lose its file.
  fs::rename(dir_ / "callers.log.1", dir_ / "callers.log.2");
  fs::rename(dir_ / "callers.log", dir_ / "callers.log.1");
  Write("callers.log", "a new day\n");
  try {
    shelf.Open(0);
    ADD_FAILURE() << "the rotated name was read";
  } catch (const RunError& error) {
    EXPECT_THAT(error.cause(), ::testing::HasSubstr("the log changed"));
  }
  EXPECT_THROW(shelf.Open(1), RunError);
  fs::remove(dir_ / "callers.log");
  // The throw above left log 1 closed, so this Open goes to the name again.
  EXPECT_THROW(shelf.Open(1), RunError);  // now gone
}

}  // namespace
}  // namespace quillbox
