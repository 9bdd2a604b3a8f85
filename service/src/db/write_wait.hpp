#pragma once
// A look at the write lock's queue, for tests that hold a race open: the
// hook runs on the calling thread when a write transaction finds the write
// lock taken and is about to wait for it. Empty in the service; pass {} to
// remove.

#include <functional>

namespace mervana::service {

void onWriteWait(std::function<void()> hook);

}  // namespace mervana::service
