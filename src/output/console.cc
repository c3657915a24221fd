/*
 * Picks at construction where printed items go: the screen model or a byte sink.
 */
#include "output/console.h"

namespace quillbox {

Console::Console(Presenter* presenter)
    : presenter_(presenter),
      channel_(std::make_unique<ScreenChannel>(screen_)) {}

// `redirected` is borrowed and must outlive the console.
Console::Console(ByteSink& redirected, ByteTarget target)
    : redirected_(&redirected),
      plain_bytes_(target == ByteTarget::kFile),
      channel_(std::make_unique<ByteChannel>(redirected, target)) {}

}  // namespace quillbox
