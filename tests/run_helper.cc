/*
 * Starts quillbox as a child process with its three standard streams on pipes, and gathers what it
 * writes and how it ends into a Result. RunQuillbox and PeakRssKib both go through
 * RunQuillboxUnder, which prepares the child, spawns it, serves the pipes at the same time and
 * only then waits for it. The other functions make the directories, logs and comparisons that the
 * tests need around such a run.
 */
#include "run_helper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace quillbox::testing {

Result RunQuillbox(const std::vector<std::string>& args,
                   const std::filesystem::path& dir, const std::string& input) {
  return RunQuillboxUnder({}, args, dir, input);
}

Result RunQuillboxUnder(const std::vector<std::string>& prefix,
                        const std::vector<std::string>& args,
                        const std::filesystem::path& dir,
                        const std::string& input) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // The caller sees a failure here as the default status of -1.
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added, before it executes the
  // program. It must close the parent's end of its input pipe: while it held a write end itself,
  // it would never see the end of its input.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  // The directory changes in the child alone, so the tests' own working directory stays as it was.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TERM=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  // The pointers lead into the strings of `env`, so they are taken only once it has stopped
  // growing, and it must live until the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = prefix;
  argv_text.push_back(QUILLBOX_BINARY);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A session of its own: no controlling terminal, as under cron or CI,
  // whatever terminal the tests were started from.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid;
  int spawned = 0;
  // A loaded machine (the sanitizer suite, many jobs) may refuse a process
  // for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(),
                           envp.data());
    // The call returns its error number and does not set errno. Success and any other error end
    // the loop; 50 pauses of 20 ms make about a second at most.
    if (spawned != EAGAIN && spawned != ENOMEM) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held these write ends, its reads below would never come to an end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  Result result;
  if (spawned != 0) {
    result.err = std::string("spawn failed: ") + std::strerror(spawned);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  // Errors, input and output are served at once, because a child blocked on a full pipe that
  // nobody reads would never finish. This thread alone touches result.err, and the main one
  // result.out.
  std::thread errors([&] {
    char buffer[4096];
    ssize_t got;
    while ((got = read(err_pipe[0], buffer, sizeof buffer)) > 0)
      result.err.append(buffer, static_cast<size_t>(got));
    close(err_pipe[0]);
  });
  std::thread feeder([&] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      // A pipe may take only part of the data, so the next write starts after what was accepted.
      done += static_cast<size_t>(n);
    }
    // This is the end of input for the child; without it a program reading to the end would wait
    // for ever.
    close(in_pipe[1]);
  });
  char buffer[65536];
  ssize_t n;
  while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<size_t>(n));
  close(out_pipe[0]);
  // Both threads use locals of this function, so they must end before it returns.
  feeder.join();
  errors.join();
  int status;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  // A child killed by signal 9 gives 137, which no test can take for success.
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

long PeakRssKib(const std::vector<std::string>& args,
                const std::filesystem::path& dir, int& status) {
  // `status` is left untouched on this path.
  if (access("/usr/bin/time", X_OK) != 0) return -1;
  const std::filesystem::path file = dir / ".peak-rss";
  Result r = RunQuillboxUnder(
      {"/usr/bin/time", "-f", "%M", "-o", file.string()}, args, dir);
  status = r.status;
  // Its last line: before it, time may say how the command ended.
  std::string text = ReadFile(file);
  std::filesystem::remove(file);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Without a newline find_last_of gives npos, and adding 1 wraps to 0, so the whole text is kept.
  text = text.substr(text.find_last_of('\n') + 1);
  // std::stol throws on text without a number, so anything but digits is turned away first.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stol(text);
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quillbox-test-XXXXXX")
          .string();
  // mkdtemp writes the name it chose over the six X's, so it needs a buffer it may change.
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error code the removal reports failure without throwing, as a destructor needs.
  std::filesystem::remove_all(path_, ec);
}

std::string LogWithUploads(int uploads, bool closed) {
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";
  for (int i = 0; i < uploads; ++i) {
    // Ten uploads make two callers: Caller 0 with FILE0 to FILE6, and Caller 1 with FILE7 to
    // FILE9.
    if (i % 7 == 0)
      log += "*** CALLER # " + std::to_string(i) + " on Node 2 ***\r\nCaller " +
             std::to_string(i / 7) + " called at 00:01 from Macon, GA\r\n";
    log += "     Uploaded FILE" + std::to_string(i) + ".ZIP at 00:02\r\n";
  }
  if (closed)
    log += "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";
  return log;
}

// A file that cannot be opened reads as an empty string, so a test that must tell the two apart
// checks for existence or status as well.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // child is started.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // The order of a directory iterator is unspecified. Names with a leading dot are listed too.
  std::sort(names.begin(), names.end());
  return names;
}

bool EndsWithError(const std::string& out, const std::string& message) {
  // The message goes into the pattern as it is, so it must hold no characters special to a regular
  // expression. The line end before it ties it to the start of a line.
  return std::regex_search(
      out, std::regex("\r\n" + message +
                      " in module QUILLBOX at address [0-9A-F]{4}:[0-9A-F]{4}"
                      "\r\n$"));
}

bool UnderEmulator() {
  const char* emulator = std::getenv("QUILLBOX_TEST_EMULATOR");
  return emulator != nullptr && *emulator != '\0';
}

}  // namespace quillbox::testing
