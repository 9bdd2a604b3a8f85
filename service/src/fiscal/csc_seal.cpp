/*
 * Encrypts a short secret with libsodium's secretbox under a key kept in a file of the data
 * directory, and decrypts it again. sealCsc creates the key file on first use; openCsc only reads
 * it, so sealed text opens only with the directory's own key. The sealed form is Base64 of the
 * nonce, the authentication tag and the encrypted text, in that order.
 */
#include "service/src/fiscal/csc_seal.hpp"

#include "common/base64.hpp"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace mervana::service {
namespace {

constexpr char kKeyFile[] = "/fiscal-csc.key";

// A read interrupted by a signal is retried. Any other error ends the loop like the end of the
// file, and the caller's length check catches the short result.
std::string readAll(int fd) {
    std::string out;
    char buffer[64];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// The key, created with O_EXCL so two requests at once never write two
// different keys; the loser reads the winner's.
std::string sealingKey(const std::string& dataDir, bool create) {
    // Held until the key has been read back, so no other thread of this process sees a file that
    // is only partly written.
    static std::mutex creating;
    std::lock_guard lock(creating);
    const std::string path = dataDir + kKeyFile;
    if (create) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            unsigned char key[crypto_secretbox_KEYBYTES];
            crypto_secretbox_keygen(key);
            // The key must be on disk before anything is sealed with it, or a power cut could
            // leave sealed text that no key opens. A short write counts as a failure.
            const bool written = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && ::fsync(fd) == 0;
            ::close(fd);
            sodium_memzero(key, sizeof key);
            // The partial file is removed because O_EXCL would find it on the next attempt, and
            // the length check would then refuse it each time.
            if (!written) {
                ::unlink(path.c_str());
                throw std::runtime_error("não foi possível gravar a chave do CSC em " + path);
            }
        } else if (errno != EEXIST) {
            throw std::runtime_error("não foi possível criar a chave do CSC em " + path);
        }
    }
    // Creator and latecomer alike read the key from the file, so both use the same bytes. With
    // create false a missing file is an error, since a new key could not open what the old one
    // sealed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("a chave do CSC não está em " + path);
    std::string key = readAll(fd);
    ::close(fd);
    if (key.size() != crypto_secretbox_KEYBYTES) throw std::runtime_error("a chave do CSC em " + path + " está danificada");
    return key;
}

}  // namespace

std::string sealCsc(const std::string& dataDir, const std::string& csc) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium não iniciou");
    std::string key = sealingKey(dataDir, true);
    std::vector<unsigned char> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + csc.size());
    // A fresh random nonce for each call: reusing one under the same key would expose relations
    // between the texts. Sealing the same text twice thus gives different results.
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(csc.data()),
                          csc.size(), out.data(), reinterpret_cast<const unsigned char*>(key.data()));
    sodium_memzero(key.data(), key.size());
    return base64::encode({reinterpret_cast<const char*>(out.data()), out.size()});
}

std::string openCsc(const std::string& dataDir, const std::string& sealed) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium não iniciou");
    const auto box = base64::decode(sealed);
    // The minimum size must be checked before the subtraction below, which is unsigned and would
    // wrap around to a huge length. A box of exactly that size holds an empty text.
    if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        throw std::runtime_error("o CSC guardado está danificado");
    std::string key = sealingKey(dataDir, false);
    const auto* bytes = reinterpret_cast<const unsigned char*>(box->data());
    std::string csc(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(csc.data()),
                                                  bytes + crypto_secretbox_NONCEBYTES,
                                                  box->size() - crypto_secretbox_NONCEBYTES, bytes,
                                                  reinterpret_cast<const unsigned char*>(key.data()));
    // Wiped before the result is tested, so the key is cleared from this buffer on the failing
    // path too.
    sodium_memzero(key.data(), key.size());
    if (opened != 0) throw std::runtime_error("o CSC guardado não abre com a chave deste diretório de dados");
    return csc;
}

}  // namespace mervana::service
