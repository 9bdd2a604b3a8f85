/*
 * Checks the base64 encoder and decoder against fixed pairs in both directions, then gives the
 * decoder malformed texts it must refuse.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace mervana::base64 {
namespace {

TEST(Base64, EncodesWithPaddingAndRoundTrips) {
    // Raw values containing zero bytes state their length, since a plain literal would end at the
    // first zero. The bytes 00 FF FE split into the six-bit values 0, 15, 63 and 62, hence "AP/+".
    const struct { std::string raw, encoded; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\0\xff\xfe", 3), "AP/+"},
        // Every character of the alphabet, in order.
        {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
                     "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
                     "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf", 48),
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.raw), c.encoded);
        EXPECT_EQ(decode(c.encoded), c.raw);
    }
}

TEST(Base64, RejectsMalformedText) {
    // "Zh==" is padded correctly but leaves nonzero unused bits (h is 33, binary 100001), and
    // "Zm-_" uses the URL alphabet.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zh==", "Zm9=v", "Zm-_"})
        EXPECT_FALSE(decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace mervana::base64
