/*
 * Drives FollowedLog over real files and a pipe, on one thread and without sleeping. The follower
 * looks for changes and, when it has nothing to hand on, calls ScriptedWaiter, whose Wait performs
 * the next change to the files and returns, so each step falls between two looks. Follow drains
 * one file after another into strings, which the tests compare with what a complete reading would
 * give. When the steps run out, a few idle looks pass before Wait returns false and ends the run.
 */
#include "host/followed_log.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

// A directory of its own for each case.
class FollowedLogTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/followed-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_ = dir_ + "/callers.log";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_, log_;
};

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next look.
void Append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// Written anew in place, and given a time of its own, as a clock that
// moved on would.
void Rewrite(const std::string& path, const std::string& bytes) {
  // Without O_CREAT the file has to exist already, and O_TRUNC keeps its inode: the follower sees
  // the same file cut short, not a new one.
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  // A fixed modification time differs from the one the follower noted even if both writes fall in
  // one tick of the file system's clock. The same-size case needs this: an unchanged size and time
  // would pass as no change.
  timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  futimens(fd, times);
  close(fd);
}

// Waits by running the scenario's next step; once they are done, a few
// looks more (for a rename to settle), then the stop.
class ScriptedWaiter : public FollowWaiter {
 public:
  explicit ScriptedWaiter(std::vector<std::function<void()>> steps)
      : steps_(std::move(steps)) {}
  bool Wait(int) override {
    if (next_ < steps_.size()) {
      steps_[next_++]();
      return true;
    }
    // Four more looks, then the stop. A renamed file must be found idle twice before it ends, and
    // the next file still has to be opened and read after that.
    return ++idle_ <= 4;
  }
  void Tell(const std::string& line) override { told.push_back(line); }
  std::vector<std::string> told;

 private:
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  int idle_ = 0;
};

// Every file the follower read, in turn, as the bytes it handed on.
std::vector<std::string> Follow(FollowedLog& log) {
  std::vector<std::string> files(1);
  char room[7];  // small reads: a hand-over never depends on the room
  for (;;) {
    size_t n = log.Read(room, sizeof room);
    if (n > 0) {
      files.back().append(room, n);
      continue;
    }
    // Both kStopped and kStreamEnd finish the reading; the caller tells them apart through end().
    if (log.end() != FollowEnd::kNextFile) return files;
    log.BeginNextFile();
    files.emplace_back();
  }
}

TEST_F(FollowedLogTest, EachChangeAtTheNameGivesTheFilesAFullReadingWould) {
  const std::string& log = log_;
  const std::string old = log_ + ".1";
  const struct Case {
    const char* what;
    std::vector<std::function<void()>> steps;
    std::vector<std::string> files;
    const char* told;  // a line told, in part; "" for none
  } cases[] = {
      {"appends, the last line not yet whole",
       {[&] { Append(log, "b\r\n"); }, [&] { Append(log, "c\r"); },
        [&] { Append(log, "\nd"); }},
       {"a\r\nb\r\nc\r\n"},
       ""},
      {"rename and create, the writer holding the old file",
       {[&] { Append(log, "b\r\n"); }, [&] { fs::rename(log, old); },
        [&] {
          // The old file grows in this step and the next, which sets the count of quiet looks back
          // to 0 each time, so "e" is still read although the new log already exists.
          Put(log, "d\r\n");
          Append(old, "c\r\n");
        },
        [&] { Append(old, "e\r\n"); }},
       {"a\r\nb\r\nc\r\ne\r\n", "d\r\n"},
       "a new file at the name"},
      {"rename, the new log made later, its first line in two pieces",
       {[&] { fs::rename(log, old); }, [] {}, [] {}, [] {},
        [&] { Put(log, "d"); }, [&] { Append(log, "\r\n"); }},
       {"a\r\n", "d\r\n"},
       "a new file at the name"},
      {"rename with the old log's last line never ended",
       {[&] { Append(log, "b"); }, [&] { fs::rename(log, old); },
        [&] { Put(log, "d\r\n"); }},
       {"a\r\nb", "d\r\n"},
       ""},
      {"copy and truncate, lines written before the copy",
       {[&] { Append(log, "b\r\n"); },
        [&] {
          // "c" is written and cut away between two looks, so only the copy still has it. The
          // follower had read 6 bytes and finds 3, then takes bytes 6 to 9 from the copy.
          Append(log, "c\r\n");
          fs::copy_file(log, old);
          Rewrite(log, "");
          Append(log, "d\r\n");
        }},
       {"a\r\nb\r\nc\r\n", "d\r\n"},
       "rest of it read from its copy"},
      {"copy and truncate, the new log grown past the old place",
       {[&] { Append(log, "b\r\n"); },
        [&] {
          // The new content is 14 bytes against 6 read, so size alone looks like growth; only
          // comparing the first bytes shows the change.
          fs::copy_file(log, old);
          Rewrite(log, "dddddddddddd\r\n");
        }},
       {"a\r\nb\r\n", "dddddddddddd\r\n"},
       "rest of it read from its copy"},
      {"truncate with no copy kept",
       {[&] { Append(log, "b\r\n"); }, [&] { Rewrite(log, "d\r\n"); }},
       {"a\r\nb\r\n", "d\r\n"},
       "no copy of it found"},
      {"written anew to the same size",
       {[&] { Rewrite(log, "z\r\n"); }},
       {"a\r\n", "z\r\n"},
       "truncated"},
      {"removed and made again",
       {[&] { fs::remove(log); }, [&] { Put(log, "d\r\n"); }},
       {"a\r\n", "d\r\n"},
       "a new file at the name"},
      {"copied over with more, the same log",
       {[&] {
         // The new inode holds the 3 bytes already read, so reading goes on at byte 3 and "a" is
         // not given twice.
         fs::copy_file(log, log + ".tmp");
         Append(log + ".tmp", "e\r\n");
         fs::rename(log + ".tmp", log);
       }},
       {"a\r\ne\r\n"},
       "the same log under a new inode"},
      {"compressed away while held",
       {[&] { fs::rename(log, old); },
        [&] {
          // The open descriptor keeps the removed file readable, so "c" arrives although no name
          // leads to it.
          Append(old, "c\r\n");
          Put(old + ".gz", "\x1f\x8b");
          fs::remove(old);
        },
        [&] { Put(log, "d\r\n"); }},
       {"a\r\nc\r\n", "d\r\n"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A rotated log left by the previous case could be taken for this one's copy.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    Put(log_, "a\r\n");
    ScriptedWaiter waiter(c.steps);
    FollowedLog followed(log_, waiter, 1000);
    EXPECT_THAT(Follow(followed), testing::ElementsAreArray(c.files));
    EXPECT_EQ(followed.end(), FollowEnd::kStopped);
    // An empty `told` skips this check.
    if (*c.told != '\0') {
      EXPECT_THAT(waiter.told, testing::Contains(testing::HasSubstr(c.told)));
    }
  }
}

TEST_F(FollowedLogTest, AMissingNameIsToldAfterAMinuteThenHourly) {
  Put(log_, "a\r\n");
  std::vector<std::function<void()>> steps = {[&] { fs::remove(log_); }};
  // At a look a second: a minute, then an hour and a minute.
  for (int i = 0; i < 60 + 3600 + 5; ++i) steps.push_back([] {});
  ScriptedWaiter waiter(steps);
  FollowedLog followed(log_, waiter, 1000);
  Follow(followed);
  // The removal's own look only counts as quiet; each later one counts as missing. The 3665 empty
  // steps and 4 idle looks make 3669, which passes the notices at 60 and 3660 but not the next at
  // 7260.
  ASSERT_EQ(waiter.told.size(), 2u);
  EXPECT_THAT(waiter.told[0], testing::HasSubstr("still waiting"));
}

TEST_F(FollowedLogTest, ALineLongerThanAFieldAndABufferGoesOnAsItStands) {
  // The run of x's has to exceed kMaxTextLength + kReadBuffer; a shorter one would be held back
  // and dropped at the stop, leaving 3 bytes.
  Put(log_, "a\r\n" + std::string(200000, 'x'));
  ScriptedWaiter waiter({});
  FollowedLog followed(log_, waiter, 1000);
  std::vector<std::string> files = Follow(followed);
  EXPECT_EQ(files.at(0).size(), 3u + 200000u);
}

TEST_F(FollowedLogTest, AStreamIsReadToItsEndLastLineAndAll) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "a\r\nb", 4), 4);
  ScriptedWaiter waiter({[&] {
    // This completes "b" and leaves "c" without a line end. Closing the write end then makes the
    // next read return 0, which releases "c".
    ASSERT_EQ(write(pipe_fds[1], "\r\nc", 3), 3);
    close(pipe_fds[1]);
  }});
  FollowedLog followed(pipe_fds[0], "-", waiter, 1000);
  EXPECT_THAT(Follow(followed), testing::ElementsAre("a\r\nb\r\nc"));
  EXPECT_EQ(followed.end(), FollowEnd::kStreamEnd);
  // The follower leaves a stream's descriptor open, so the test closes it.
  close(pipe_fds[0]);
}

TEST_F(FollowedLogTest, AFileThatCannotBeOpenedIsTheRunsError) {
  ScriptedWaiter waiter({});
  EXPECT_THROW(FollowedLog(dir_ + "/none", waiter, 1000), RunError);
}

}  // namespace
}  // namespace quillbox
