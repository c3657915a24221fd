// The outputs of a run: the /O report and each --write, made from the one
// reading of the logs and put in place together.
#ifndef QUILLBOX_RUN_OUTPUTS_H_
#define QUILLBOX_RUN_OUTPUTS_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/report_file.h"
#include "report/listing.h"

namespace quillbox {

/// An output asked for: its form (none for the text report) and its name;
/// or, with `state`, the state the run keeps for the next (kept_state.h).
struct Output {
  std::optional<ListingForm> form;
  std::string name;
  bool state = false;
};

/// An output being made: its form, its name and its file.
struct OpenOutput {
  OpenOutput(const Output& output, const std::vector<NamedLog>& logs,
             unsigned slot)
      : form(output.form),
        state(output.state),
        name(output.name),
        file(output.name, logs, slot) {}
  std::optional<ListingForm> form;
  bool state;
  const std::string& name;
  ReportFile file;
};

/// Throws RunError ("File already open") where two of `outputs` are one
/// file (standard output by any of its names): the later would take the
/// earlier's place, or be mixed into it.
void CheckOutputsApart(const std::vector<Output>& outputs);

/// Writes `output` with up to `threads` threads and `memory` bytes for
/// them.
using WriteOutput =
    std::function<void(OpenOutput& output, unsigned threads, uint64_t memory)>;

/// Writes each of `outputs` with `write` and puts them in place: one alone
/// by its Commit; several each made and prepared (written out and synced)
/// on a thread of its own, the run's `threads` and `memory` shared among
/// them, then put in place together (PlaceTogether), so that a failure
/// leaves every one as it was. With one thread, or where no thread can be
/// started, they are made in turn on the caller's: the same bytes. Throws
/// the RunError (or std::bad_alloc) of the first output, in order, that
/// failed; each RunError names its output.
void MakeOutputs(std::deque<OpenOutput>& outputs, unsigned threads,
                 uint64_t memory, const WriteOutput& write);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_OUTPUTS_H_
