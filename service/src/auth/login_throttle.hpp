#pragma once
// Slows down password guessing: each login gets a few attempts within a
// window, further attempts are refused until the window passes.
//
// An attempt is counted before its password is checked, so a burst of
// parallel requests cannot all be checked before the first failure counts.
// Logins are kept as the digest of their lower-case text, and the number of
// logins kept is capped, so guesses at ever new logins cannot fill memory.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace mervana::service {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxAttempts = 5;
    static constexpr std::chrono::minutes kWindow{15};
    static constexpr std::size_t kDefaultCapacity = 10000;

    explicit LoginThrottle(std::size_t capacity = kDefaultCapacity,
                           std::function<Clock::time_point()> now = Clock::now);

    // Takes one of the login's attempts of this window, before the password
    // is checked; false, and nothing taken, when none is left.
    bool reserve(const std::string& login);
    // The password was right: the login's attempts start over.
    void succeeded(const std::string& login);

    // Logins currently kept.
    std::size_t size();

private:
    struct Entry {
        int attempts = 0;
        Clock::time_point since;
    };
    bool expired(const Entry& entry, Clock::time_point now) const { return now - entry.since >= kWindow; }
    // Room for one more login: expired entries go first; when none has
    // expired, the entry with the fewest attempts (the oldest of those), so
    // that a login already locked is the last to be forgotten.
    void makeRoom(Clock::time_point now);

    const std::size_t capacity_;
    const std::function<Clock::time_point()> now_;
    std::mutex mu_;
    std::map<std::string, Entry> entries_;
};

}  // namespace mervana::service
