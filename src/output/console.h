// The console: what the program writes its screen output to. It owns the
// screen model and the screen's print channel. On a terminal, items go into
// the model (width 80, the fit rule, the model's column) and a Presenter
// shows the model. With standard output redirected, items go out as bytes
// with CR LF line ends and the column counted as in a file, while clearing,
// positioning and colours still act on the model.
#ifndef QUILLBOX_OUTPUT_CONSOLE_H_
#define QUILLBOX_OUTPUT_CONSOLE_H_

#include <memory>

#include "base/byte_source.h"
#include "base/sink.h"
#include "output/print.h"
#include "output/screen.h"

namespace quillbox {

/// Shows the screen model somewhere (a terminal). Frames may be dropped
/// unless `complete` is set.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void Present(const Screen& screen, bool complete) = 0;
  /// Draws a frame held back for pacing once it is due; returns in how many
  /// milliseconds it will be, or -1 when none is held back.
  virtual int PresentPending(const Screen& screen) = 0;
};

/// The screen channel of the print rules, writing into the model.
class ScreenChannel : public PrintChannel {
 public:
  explicit ScreenChannel(Screen& screen) : screen_(screen) {}
  int Column() const override { return screen_.column() - 1; }
  int Width() const override { return Screen::kColumns; }
  void Write(std::string_view bytes) override { screen_.WriteText(bytes); }
  void LineEnd() override { screen_.NewLine(); }

 private:
  Screen& screen_;
};

class Console : public WaitHook {
 public:
  /// Items go into the model; `presenter` may be null (nothing is shown).
  explicit Console(Presenter* presenter);
  /// Items go to `redirected` as bytes, shown as `target` takes them.
  explicit Console(ByteSink& redirected, ByteTarget target = ByteTarget::kFile);

  Screen& screen() { return screen_; }
  /// Whether items go out as the very bytes of the print rules (to a file
  /// or a pipe): no model, no glyphs.
  bool plain_bytes() const { return plain_bytes_; }
  PrintChannel& channel() { return *channel_; }

  /// Lets the presenter show the model (it may skip frames).
  void Refresh() {
    if (presenter_) presenter_->Present(screen_, false);
  }
  /// The log would wait: draws the frame held back, or sends on the bytes.
  int BeforeWait() override {
    if (redirected_) redirected_->Flush();
    return presenter_ ? presenter_->PresentPending(screen_) : -1;
  }
  /// Shows the model as it is now, or sends on the bytes held back: before
  /// a wait, before the report is written, and at the end.
  void Show() {
    if (presenter_) presenter_->Present(screen_, true);
    if (redirected_) redirected_->Flush();
  }

 private:
  Screen screen_;
  Presenter* presenter_ = nullptr;
  ByteSink* redirected_ = nullptr;
  bool plain_bytes_ = false;
  std::unique_ptr<PrintChannel> channel_;
};

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_CONSOLE_H_
