#pragma once
// A refusal meant for the user: its status and its Portuguese detail travel
// to the client as {"detail": "..."}. Nothing else ever reaches the client
// from a failure.

#include <stdexcept>
#include <string>

namespace mervana::service {

class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& detail) : std::runtime_error(detail), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

}  // namespace mervana::service
