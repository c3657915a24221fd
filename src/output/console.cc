#include "output/console.h"

namespace quillbox {

Console::Console(Presenter* presenter)
    : presenter_(presenter),
      channel_(std::make_unique<ScreenChannel>(screen_)) {}

Console::Console(ByteSink& redirected, ByteTarget target)
    : redirected_(&redirected),
      channel_(std::make_unique<ByteChannel>(redirected, target)) {}

}  // namespace quillbox
