#include "agent/platform/system.hpp"

#include <atomic>

namespace mervana::platform {
namespace {
// One step for the whole process: the tests that set it run one at a time.
std::atomic<WriteStep> failingStep{WriteStep::None};
}  // namespace

void failWritesAt(WriteStep step) { failingStep.store(step); }

bool writeFailsAt(WriteStep step) { return failingStep.load(std::memory_order_relaxed) == step; }

}  // namespace mervana::platform
