#include "agent/src/cache_writer.hpp"

#include "agent/platform/system.hpp"
#include "common/testing/temp_dir.hpp"
#include "common/testing/wait_until.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace mervana::agent {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

std::string fileText(const std::string& path) {
    std::string text;
    platform::readFile(path, text);
    return text;
}

TEST(CacheWriter, ABurstOfChangesReachesTheFileInFewWrites) {
    testing::TempDir dir;
    std::atomic<int> state{0};
    std::atomic<int> renders{0};
    CacheWriter writer(dir.file("cache.json"), [&] {
        ++renders;
        return "v" + std::to_string(state.load());
    }, 50ms);
    for (int i = 1; i <= 100; ++i) {
        state = i;
        writer.changed();
    }
    // No flush: the writer's own thread brings the file up to date.
    EXPECT_TRUE(waitUntil([&] { return fileText(dir.file("cache.json")) == "v100"; }, 10s))
        << fileText(dir.file("cache.json"));
    // One write per change would be a hundred.
    EXPECT_LT(renders.load(), 10);
}

// Changes that never stop for the delay still reach the disk.
TEST(CacheWriter, ASteadyStreamOfChangesIsWrittenWithinTheLongestWait) {
    testing::TempDir dir;
    std::atomic<int> state{0};
    CacheWriter writer(dir.file("cache.json"), [&] { return "v" + std::to_string(state.load()); }, 200ms, 300ms);
    // A change every 10 ms, never 200 ms of quiet, until the file appears.
    const bool written = waitUntil([&] {
        ++state;
        writer.changed();
        return !fileText(dir.file("cache.json")).empty();
    }, 10s);
    EXPECT_TRUE(written);
}

// The request path only marks the file stale: a write in progress, however
// slow the disk, never holds it up.
TEST(CacheWriter, MarkingStaleNeverWaitsForAWriteInProgress) {
    testing::TempDir dir;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> rendering{false};
    CacheWriter writer(dir.file("cache.json"), [&] {
        rendering = true;
        released.wait();
        return std::string("{}");
    }, 1ms);
    writer.changed();
    ASSERT_TRUE(waitUntil([&] { return rendering.load(); }, 10s));
    auto marked = std::async(std::launch::async, [&] {
        for (int i = 0; i < 1000; ++i) writer.changed();
    });
    EXPECT_EQ(marked.wait_for(10s), std::future_status::ready);
    release.set_value();
    marked.wait();
}

TEST(CacheWriter, WritesWhatIsPendingWhenFlushedOrStopped) {
    testing::TempDir dir;
    std::string text = "a";
    {
        // A delay no test waits for: only flush and the destructor write.
        CacheWriter writer(dir.file("cache.json"), [&] { return text; }, std::chrono::hours(1));
        writer.flush();
        EXPECT_EQ(fileText(dir.file("cache.json")), "");  // nothing changed yet
        writer.changed();
        writer.flush();
        EXPECT_EQ(fileText(dir.file("cache.json")), "a");
        EXPECT_EQ(writer.writes(), 1u);
        text = "b";
        writer.changed();
    }
    EXPECT_EQ(fileText(dir.file("cache.json")), "b");
}

}  // namespace
}  // namespace mervana::agent
