#include "run/outputs.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "base/errors.h"
#include "base/signals_blocked.h"
#include "host/cpus.h"
#include "host/paths.h"

namespace quillbox {
namespace {

// Writes `output`, then ends it with `then` (Prepare, or Commit for an
// output alone); a RunError names it.
void MakeOne(OpenOutput& output, unsigned threads, uint64_t memory,
             const WriteOutput& write,
             void (ReportFile::*then)() = &ReportFile::Prepare) {
  try {
    write(output, threads, memory);
    (output.file.*then)();
  } catch (RunError& error) {
    if (error.file().empty()) error.set_file(output.name);
    throw;
  }
}

}  // namespace

void CheckOutputsApart(const std::vector<Output>& outputs) {
  // Standard output is one file by any of its names.
  std::vector<std::string> places;
  for (const Output& output : outputs)
    places.push_back(ReportReachesStandardOutput(output.name)
                         ? std::string("-")
                         : FullPath(output.name));
  for (size_t i = 0; i < outputs.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (places[i] == places[j]) {
        RunError error(ErrorNumber::kFileAlreadyOpen,
                       "the outputs " + ShownSetting(outputs[j].name) +
                           " and " + ShownSetting(outputs[i].name) +
                           " are one file");
        error.set_file(outputs[i].name);
        throw error;
      }
}

void MakeOutputs(std::deque<OpenOutput>& outputs, unsigned threads,
                 uint64_t memory, const WriteOutput& write) {
  if (outputs.size() == 1) {
    MakeOne(outputs.front(), threads, memory, write, &ReportFile::Commit);
    return;
  }
  const size_t count = outputs.size();
  std::vector<std::exception_ptr> failed(count);
  std::vector<bool> made(count, false);
  if (threads > 1) {
    // Each output its share of the threads and of the memory.
    const unsigned each =
        std::max<unsigned>(1, threads / static_cast<unsigned>(count));
    const uint64_t share = memory / count;
    std::vector<std::jthread> makers;
    {
      AllSignalsBlocked blocked;  // the makers take no signal
      for (size_t i = 0; i < count; ++i) {
        try {
          makers.emplace_back([&, i] {
            try {
              MakeOne(outputs[i], each, share, write);
            } catch (...) {
              failed[i] = std::current_exception();
            }
          });
          made[i] = true;
        } catch (const std::system_error&) {
          break;  // no more threads: the rest are made below
        }
      }
    }
    makers.clear();  // joined
  }
  // Alone, or those no thread was started for: in turn, each as above.
  for (size_t i = 0; i < count; ++i) {
    if (made[i]) continue;
    try {
      MakeOne(outputs[i], threads, memory, write);
    } catch (...) {
      failed[i] = std::current_exception();
    }
  }
  for (const std::exception_ptr& failure : failed)
    if (failure) std::rethrow_exception(failure);
  std::vector<ReportFile*> files;
  for (OpenOutput& output : outputs) files.push_back(&output.file);
  PlaceTogether(files);
}

}  // namespace quillbox
