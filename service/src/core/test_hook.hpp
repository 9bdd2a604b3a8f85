#pragma once
// A point where tests can step in: a race held open at the moment a row has
// been read, a slow step made to wait. Empty in the service, so firing it
// costs a lock and a check; set and fired from any thread.

#include <functional>
#include <mutex>

namespace mervana::service {

class TestHook {
public:
    void set(std::function<void()> hook) {
        std::lock_guard lock(mu_);
        hook_ = std::move(hook);
    }
    // Runs the hook outside the lock, so it may itself set the hook again.
    void fire() {
        std::function<void()> hook;
        {
            std::lock_guard lock(mu_);
            hook = hook_;
        }
        if (hook) hook();
    }

private:
    std::mutex mu_;
    std::function<void()> hook_;
};

}  // namespace mervana::service
