#pragma once
// Slows down password guessing: after a few failed sign-ins for one login
// within a window, further attempts are refused until the window passes.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace mervana::service {

class LoginThrottle {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::minutes kWindow{15};

    // Whether an attempt for this login may be checked now.
    bool allowed(const std::string& login);
    void failed(const std::string& login);
    void succeeded(const std::string& login);

private:
    struct Entry {
        int failures = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex mu_;
    std::map<std::string, Entry> entries_;
};

}  // namespace mervana::service
