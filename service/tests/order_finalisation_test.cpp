#include "service/tests/support/service_fixture.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {}  // namespace
}  // namespace mervana::service::testing
