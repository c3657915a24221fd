// --follow as a sysop runs it: a board writing its log, line by line and in
// pieces, a rotation by rename while the board still holds the old file,
// then a stop by signal, a key or the stream's end; the outputs on disk
// compared with a full run over the files the board left.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_helper.h"

extern char** environ;

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kNow = "QUILLBOX_TEST_NOW=2026-12-22T04:30:00";

// A following run in the background: standard output and error into
// files in its directory, standard input a pipe the test may write.
class Background {
 public:
  Background(const std::vector<std::string>& args, const fs::path& dir,
             std::string extra_env = "") {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "screen").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> words = {QUILLBOX_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    std::string now = kNow;
    env.push_back(now.data());
    if (!extra_env.empty()) env.push_back(extra_env.data());
    env.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, QUILLBOX_BINARY, &actions, nullptr,
                          argv.data(), env.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    input_ = in[1];
    dir_ = dir;
  }
  ~Background() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Send(int sig) { kill(pid_, sig); }
  void Input(const std::string& bytes) {
    ASSERT_EQ(write(input_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void CloseInput() {
    close(input_);
    input_ = -1;
  }
  /// Its status, once it ends (128 + n for signal n); -1 if it has not
  /// ended within 20 s.
  int Status() {
    for (int i = 0; i < 2000; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return -1;
  }
  std::string Err() const { return ReadFile(dir_ / "stderr"); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  fs::path dir_;
};

void Append(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// True once `path` holds `text`, within 20 s.
bool Holds(const fs::path& path, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

std::string Call(int n, const std::string& file) {
  return "*** CALLER # " + std::to_string(n) + " on Node 1 ***\r\nCaller " +
         std::to_string(n) + " called at 01:0" + std::to_string(n % 10) +
         "\r\n     Uploaded " + file + " at 01:0" + std::to_string(n % 10) +
         "\r\n";
}

const std::vector<std::string> kOutputs = {
    "--write=html:up.html", "--write=ansi:up.ans", "--write=json:up.json"};

std::vector<std::string> With(std::vector<std::string> front,
                              const std::vector<std::string>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// The follower's outputs (up.txt and kOutputs') are those of a full run,
// with `options`, over the logs in `dir` as they are now.
void ExpectAFullRunsOutputs(const fs::path& dir,
                            const std::vector<std::string>& options) {
  Result full = RunQuillboxUnder(
      {"env", kNow},
      With(With({"--quiet"}, options),
           {"--write=html:full.html", "--write=ansi:full.ans",
            "--write=json:full.json", "/I", "callers.log", "/O", "full.txt"}),
      dir);
  ASSERT_EQ(full.status, 0) << full.err;
  for (const char* form : {"txt", "html", "ans", "json"})
    EXPECT_EQ(ReadFile(dir / ("up." + std::string(form))),
              ReadFile(dir / ("full." + std::string(form))))
        << form;
}

TEST(FollowTest, ABoardWritingAndRotatingGivesTheOutputsOfAFullRun) {
  TempDir dir;
  const fs::path log = dir / "callers.log", old = dir / "callers.log.1";
  WriteFile(log, LogWithUploads(9));
  Background run(With({"--follow", "--interval=0.2"},
                      With(kOutputs, {"/I", "callers.log", "/O", "up.txt"})),
                 dir.path());
  ASSERT_TRUE(Holds(dir / "up.txt", "FILE8.ZIP")) << run.Err();
  // A call written in two pieces, the second a moment later.
  std::string call = Call(1, "LIVE1.ZIP");
  Append(log, call.substr(0, call.size() - 9));
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(ReadFile(dir / "up.txt").find("LIVE1"), std::string::npos);
  Append(log, call.substr(call.size() - 9));
  ASSERT_TRUE(Holds(dir / "up.txt", "LIVE1.ZIP")) << run.Err();
  // Rotated by rename; the board writes on in the old file for a while,
  // then starts the new one.
  fs::rename(log, old);
  WriteFile(log, Call(3, "NEW3.ZIP"));
  Append(old, Call(2, "LATE2.ZIP"));
  ASSERT_TRUE(Holds(dir / "up.txt", "NEW3.ZIP")) << run.Err();
  EXPECT_NE(ReadFile(dir / "up.txt").find("LATE2.ZIP"), std::string::npos);
  // A line the board has not finished when the run stops.
  Append(log, "     Uploaded HAL");
  std::this_thread::sleep_for(milliseconds(500));
  run.Send(SIGTERM);
  EXPECT_EQ(run.Status(), 0) << run.Err();
  ExpectAFullRunsOutputs(dir.path(), {"--rotated"});
}

// With --state, a following run stopped (or killed) and started again
// reads only what is new, the line it stopped in among it, and ends with
// the outputs of a full run.
TEST(FollowTest, AStateKeptTakesAFollowingRunUpWhereAStopOrAKillLeftIt) {
  for (int stop : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(stop);
    TempDir dir;
    const fs::path log = dir / "callers.log";
    WriteFile(log, LogWithUploads(9));
    const std::vector<std::string> args =
        With({"--follow", "--interval=0.2", "--verbose", "--state=s.qb"},
             With(kOutputs, {"/I", "callers.log", "/O", "up.txt"}));
    {
      Background run(args, dir.path());
      ASSERT_TRUE(Holds(dir / "up.txt", "FILE8.ZIP")) << run.Err();
      Append(log, Call(1, "LIVE1.ZIP"));
      ASSERT_TRUE(Holds(dir / "up.txt", "LIVE1.ZIP")) << run.Err();
      Append(log, "     Uploaded HAL");
      std::this_thread::sleep_for(milliseconds(500));
      run.Send(stop);
      EXPECT_EQ(run.Status(), stop == SIGTERM ? 0 : 128 + SIGKILL);
    }
    // The board writes on while no one follows.
    Append(log, "F.ZIP at 01:09\r\n" + Call(2, "DOWN2.ZIP"));
    {
      Background run(args, dir.path());
      ASSERT_TRUE(Holds(dir / "up.txt", "DOWN2.ZIP")) << run.Err();
      Append(log, Call(3, "BACK3.ZIP"));
      ASSERT_TRUE(Holds(dir / "up.txt", "BACK3.ZIP")) << run.Err();
      run.Send(SIGTERM);
      EXPECT_EQ(run.Status(), 0) << run.Err();
      EXPECT_THAT(run.Err(),
                  ::testing::HasSubstr("quillbox: reading callers.log from "
                                       "byte "));
    }
    ExpectAFullRunsOutputs(dir.path(), {});
  }
}

// --since=today --until=today: "today's uploads", kept current. At the
// new day the window moves and the listing is that of the new day, as a
// run started then gives; a fixed window never moves.
TEST(FollowTest, AWindowOfTodayMovesAtMidnight) {
  TempDir dir;
  const fs::path log = dir / "callers.log", today = dir / "today";
  WriteFile(log,
            "This callers log was started 12-20-2026 23:50:00 . <<<<<<<<\r\n"
            "*** CALLER # 2 on Node 1 ***\r\nCaller 2 called at "
            "23:58\r\n     Uploaded EVE.ZIP at 23:59\r\n     Uploaded "
            "NIGHT.ZIP at 00:01\r\n");
  WriteFile(today, "2026-12-20");
  const std::vector<std::string> args = {"--follow",
                                         "--interval=0.2",
                                         "--since=today",
                                         "--until=today",
                                         "--write=csv:up.csv",
                                         "/I",
                                         "callers.log",
                                         "/O",
                                         "up.txt"};
  Background run(args, dir.path(),
                 "QUILLBOX_TEST_TODAY_FILE=" + today.string());
  ASSERT_TRUE(Holds(dir / "up.csv", "EVE.ZIP")) << run.Err();
  EXPECT_EQ(ReadFile(dir / "up.csv").find("NIGHT.ZIP"), std::string::npos);
  WriteFile(today, "2026-12-21");
  ASSERT_TRUE(Holds(dir / "up.csv", "NIGHT.ZIP")) << run.Err();
  Append(log,
         "*** CALLER # 3 on Node 1 ***\r\nCaller 3 called at 00:05\r\n"
         "     Uploaded DAWN.ZIP at 00:06\r\n");
  ASSERT_TRUE(Holds(dir / "up.csv", "DAWN.ZIP")) << run.Err();
  run.Send(SIGTERM);
  EXPECT_EQ(run.Status(), 0) << run.Err();
  EXPECT_EQ(ReadFile(dir / "up.csv").find("EVE.ZIP"), std::string::npos);
  Result full = RunQuillboxUnder(
      {"env", kNow, "QUILLBOX_TEST_TODAY=2026-12-21"},
      {"--quiet", "--since=today", "--until=today", "--write=csv:full.csv",
       "/I", "callers.log", "/O", "full.txt"},
      dir.path());
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(ReadFile(dir / "up.csv"), ReadFile(dir / "full.csv"));
  EXPECT_EQ(ReadFile(dir / "up.txt"), ReadFile(dir / "full.txt"));
}

TEST(FollowTest, AStopBySignalKeyOrStreamEndWritesEveryWholeLine) {
  const struct {
    const char* what;
    int signal;  // 0: the stream ends
  } stops[] = {{"SIGTERM", SIGTERM},
               {"SIGINT", SIGINT},
               {"SIGHUP", SIGHUP},
               {"the stream's end", 0}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.what);
    TempDir dir;
    Background run({"--follow", "--interval=0.2", "/I", "-", "/O", "up.txt"},
                   dir.path());
    run.Input(LogWithUploads(3));
    ASSERT_TRUE(Holds(dir / "up.txt", "FILE2.ZIP")) << run.Err();
    run.Input(Call(4, "MORE.ZIP"));
    if (stop.signal != 0) {
      ASSERT_TRUE(Holds(dir / "up.txt", "MORE.ZIP")) << run.Err();
      run.Send(stop.signal);
    } else {
      run.CloseInput();
    }
    EXPECT_EQ(run.Status(), 0) << run.Err();
    WriteFile(dir / "all.log", LogWithUploads(3) + Call(4, "MORE.ZIP"));
    Result full = RunQuillboxUnder(
        {"env", kNow}, {"--quiet", "/I", "all.log", "/O", "full.txt"},
        dir.path());
    EXPECT_EQ(ReadFile(dir / "up.txt"), ReadFile(dir / "full.txt"));
  }
}

// A log that is a named FIFO is followed as standard input is: every byte
// the board writes is read, none taken by a look before the reading, and
// the writer's close ends the run.
TEST(FollowTest, ALogThatIsAFifoIsFollowedToItsWritersEnd) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  Background run({"--follow", "--interval=0.2", "/I", "fifo", "/O", "up.txt"},
                 dir.path());
  const std::string log = LogWithUploads(3) + Call(4, "MORE.ZIP");
  // The run opens the FIFO for reading before this open returns. Should it
  // close it early, the write fails here rather than kill the test.
  auto before = signal(SIGPIPE, SIG_IGN);
  {
    std::ofstream board(dir / "fifo", std::ios::binary);
    board << log;
  }
  signal(SIGPIPE, before);  // the runs spawned later as they were
  EXPECT_EQ(run.Status(), 0) << run.Err();
  WriteFile(dir / "all.log", log);
  Result full = RunQuillboxUnder({"env", kNow},
                                 {"--quiet", "/I", "all.log", "/O", "full.txt"},
                                 dir.path());
  EXPECT_EQ(ReadFile(dir / "up.txt"), ReadFile(dir / "full.txt"));
}

TEST(FollowTest, SigusrOneWritesNowAndABadLineEndsWithItsError) {
  TempDir dir;
  const fs::path log = dir / "callers.log";
  WriteFile(log, LogWithUploads(2));
  // A long interval: only the signal writes before the stop.
  Background run(
      {"--follow", "--interval=30", "/I", "callers.log", "/O", "up.txt"},
      dir.path());
  ASSERT_TRUE(Holds(dir / "up.txt", "FILE1.ZIP")) << run.Err();
  Append(log, Call(5, "ASKED.ZIP"));
  run.Send(SIGUSR1);
  ASSERT_TRUE(Holds(dir / "up.txt", "ASKED.ZIP")) << run.Err();
  const std::string written = ReadFile(dir / "up.txt");
  Append(log, "     Uploaded NOAT.ZIP\r\n");
  run.Send(SIGUSR1);  // a look now, not in half a minute
  EXPECT_EQ(run.Status(), 5) << run.Err();
  EXPECT_THAT(run.Err(), ::testing::HasSubstr("callers.log:"));
  EXPECT_EQ(ReadFile(dir / "up.txt"), written);
}

TEST(FollowTest, WhatItCannotFollowOrRewriteIsRefusedBeforeAnyRead) {
  TempDir dir;
  WriteFile(dir / "callers.log", LogWithUploads(2));
  WriteFile(dir / "old.log", LogWithUploads(2));
  ASSERT_EQ(system(("gzip -k " + (dir / "old.log").string()).c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--follow", "/I", "callers.log", "/O", "-"}, "needs a file"},
      {{"--follow", "/I", "callers.log", "/O", "fifo"}, "needs a file"},
      {{"--follow", "--write=csv:/dev/stdout", "/I", "callers.log", "/O",
        "up.txt"},
       "needs a file"},
      {{"--follow", "/I", "old.log.gz", "/O", "up.txt"}, "is gzip"},
      {{"--follow", "/I", "callers.log", "/I", "old.log.gz", "/O", "up.txt"},
       "is gzip"},
      {{"--follow", "--interval=0.1", "/I", "callers.log", "/O", "up.txt"},
       "not 0.2 to 60"},
      {{"--follow", "--interval=1s", "/I", "callers.log", "/O", "up.txt"},
       "not 0.2 to 60"},
      {{"--interval=1", "/I", "callers.log", "/O", "up.txt"},
       "--interval is how often --follow looks"},
  };
  for (const auto& c : cases) {
    Result result = RunQuillbox(c.args, dir.path());
    EXPECT_EQ(result.status, 2) << c.args.back() << result.err;
    EXPECT_THAT(result.err, ::testing::HasSubstr(c.says));
    EXPECT_FALSE(fs::exists(dir / "up.txt"));
  }
}

}  // namespace
}  // namespace quillbox::testing
