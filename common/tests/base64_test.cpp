#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace mervana::base64 {
namespace {

TEST(Base64, EncodesWithPaddingAndRoundTrips) {
    const struct { std::string raw, encoded; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.raw), c.encoded);
        EXPECT_EQ(decode(c.encoded), c.raw);
    }
}

TEST(Base64, RejectsMalformedText) {
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zh==", "Zm9=v", "Zm-_"})
        EXPECT_FALSE(decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace mervana::base64
