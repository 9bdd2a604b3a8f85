/*
 * Hashes and checks passwords, draws random tokens, passwords and codes, and reduces text to
 * digests, with libsodium doing the cryptography once init has run. A token goes to its holder as
 * plain text, while digest gives the form to store and look up. The test hook is the one piece of
 * state kept between calls.
 */
#include "service/src/auth/secrets.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/core/test_hook.hpp"

#include <sodium.h>

#include <stdexcept>

namespace mervana::service::secrets {
namespace {

TestHook slowWorkHook;

}  // namespace

void onSlowWork(std::function<void()> hook) { slowWorkHook.set(std::move(hook)); }

void init() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string hashPassword(std::string_view password) {
    slowWorkHook.fire();
    // The text written here carries its own salt and cost settings, so verifyPassword needs
    // nothing else to check it.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool verifyPassword(std::string_view hash, std::string_view password) {
    slowWorkHook.fire();
    // The verify call needs a NUL-terminated hash, which a string_view does not promise.
    const std::string h(hash);
    return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

namespace {
std::string hex(const unsigned char* bytes, std::size_t n) {
    // sodium_bin2hex also writes a closing NUL: 32 bytes need 65 characters, and the last is then
    // dropped.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}
}  // namespace

std::string newToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return hex(bytes, sizeof bytes);
}

std::string newPassword() {
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    // sizeof counts the closing NUL, hence the minus one: draws run from 0 to 55 over 56
    // characters, without the look-alikes l, o, I, O, 0 and 1.
    for (int i = 0; i < 16; ++i) out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return out;
}

std::string newResetCode() {
    char buf[8];
    // Leading zeros are kept: a draw of 42 becomes 000042.
    std::snprintf(buf, sizeof buf, "%06u", randombytes_uniform(1000000));
    return buf;
}

std::string digest(std::string_view text) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return hex(out, sizeof out);
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace mervana::service::secrets
