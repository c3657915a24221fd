// Runs the built quillbox executable for whole-program tests.
#ifndef QUILLBOX_TESTS_RUN_HELPER_H_
#define QUILLBOX_TESTS_RUN_HELPER_H_

#include <filesystem>
#include <string>
#include <vector>

namespace quillbox::testing {

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
  // No peak memory here: a child spawned from this process (posix_spawn
  // runs it in our memory until it execs) has our own peak in its
  // ru_maxrss. PeakRssKib runs it under /usr/bin/time, whose own child it
  // then is.
};

/// The largest resident size, in KiB, of quillbox run with `args` in `dir`
/// under /usr/bin/time; -1 where time is not installed. `status` gets the
/// run's.
long PeakRssKib(const std::vector<std::string>& args,
                const std::filesystem::path& dir, int& status);

/// Runs quillbox with `args` in `dir`, standard input from `input` (a pipe),
/// standard output and standard error into pipes of their own, TERM unset,
/// in a session of its own (no controlling terminal).
Result RunQuillbox(const std::vector<std::string>& args,
                   const std::filesystem::path& dir,
                   const std::string& input = "");

/// The same with `prefix` run in its place, given quillbox's path and then
/// `args`: a wrapper such as {"setpriv", ..., "--"} or {"bash", "-c", S}.
Result RunQuillboxUnder(const std::vector<std::string>& prefix,
                        const std::vector<std::string>& args,
                        const std::filesystem::path& dir,
                        const std::string& input = "");

/// A fresh temporary directory, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

/// A standard log of `uploads` uploads (FILE0.ZIP, ...), a caller for each
/// seven; with `closed`, a closing line, so that its report does not take
/// the time from the clock.
std::string LogWithUploads(int uploads, bool closed = false);

/// Whether the tests run under a user-mode emulator (QUILLBOX_TEST_EMULATOR
/// set, as tools/check_arm does): a memory limit then binds the emulator
/// too, not the program alone.
bool UnderEmulator();

std::string ReadFile(const std::filesystem::path& path);
/// The names in `dir`, sorted.
std::vector<std::string> Entries(const std::filesystem::path& dir);
/// Whether `out` ends with the error line of `message` (any address).
bool EndsWithError(const std::string& out, const std::string& message);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_RUN_HELPER_H_
