/*
 * Counts sign-in attempts per login in one map guarded by a mutex. A caller reserves an attempt
 * before checking the password and reports success afterwards, which drops the entry; a failure
 * needs no report, since its attempt is already counted.
 */
#include "service/src/auth/login_throttle.hpp"

#include "service/src/auth/secrets.hpp"
#include "common/http_types.hpp"

#include <algorithm>

namespace mervana::service {
namespace {

// Sign-in ignores the case of a login, so its spellings share one entry; a
// digest keeps every entry small whatever the login's length.
std::string key(const std::string& login) { return secrets::digest(http::asciiLower(login)); }

}  // namespace

LoginThrottle::LoginThrottle(std::size_t capacity, std::function<Clock::time_point()> now)
    : capacity_(std::max<std::size_t>(capacity, 1)), now_(std::move(now)) {}

// The digest and the clock are taken before the lock, which keeps the locked part short.
bool LoginThrottle::reserve(const std::string& login) {
    const std::string k = key(login);
    const auto now = now_();
    std::lock_guard lock(mu_);
    auto it = entries_.find(k);
    if (it != entries_.end() && expired(it->second, now)) {
        entries_.erase(it);
        it = entries_.end();
    }
    if (it == entries_.end()) {
        if (entries_.size() >= capacity_) makeRoom(now);
        it = entries_.emplace(k, Entry{0, now}).first;
    }
    // Five calls raise attempts from 0 to 5 and the sixth is refused. The window runs from the
    // first attempt, and refusals leave it unchanged, so they do not prolong the wait.
    if (it->second.attempts >= kMaxAttempts) return false;
    ++it->second.attempts;
    return true;
}

void LoginThrottle::succeeded(const std::string& login) {
    const std::string k = key(login);
    std::lock_guard lock(mu_);
    entries_.erase(k);
}

std::size_t LoginThrottle::size() {
    std::lock_guard lock(mu_);
    return entries_.size();
}

void LoginThrottle::makeRoom(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& item) { return expired(item.second, now); });
    if (entries_.size() < capacity_) return;
    const auto weakest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        if (a.second.attempts != b.second.attempts) return a.second.attempts < b.second.attempts;
        return a.second.since < b.second.since;
    });
    // The constructor keeps capacity at 1 or more, so a full map has an entry to erase.
    entries_.erase(weakest);
}

}  // namespace mervana::service
