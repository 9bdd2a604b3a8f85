#include "service/src/auth/login_throttle.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::service {
namespace {
std::string key(std::string login) {
    std::transform(login.begin(), login.end(), login.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return login;
}
}  // namespace

bool LoginThrottle::allowed(const std::string& login) {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(key(login));
    if (it == entries_.end()) return true;
    if (std::chrono::steady_clock::now() - it->second.since > kWindow) {
        entries_.erase(it);
        return true;
    }
    return it->second.failures < kMaxFailures;
}

void LoginThrottle::failed(const std::string& login) {
    std::lock_guard lock(mu_);
    auto& entry = entries_[key(login)];
    if (entry.failures == 0) entry.since = std::chrono::steady_clock::now();
    ++entry.failures;
}

void LoginThrottle::succeeded(const std::string& login) {
    std::lock_guard lock(mu_);
    entries_.erase(key(login));
}

}  // namespace mervana::service
