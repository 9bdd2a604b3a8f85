/*
 * Stores product pictures on disk and reads or removes them by name. A StagedImage writes, flushes
 * and renames the file before the database row is committed; keep then makes it permanent, and
 * without it the destructor deletes the file. Temporary files use a leading dot and the ending
 * .parcial, which is how removeUnfinishedImages recognises what a crash left behind.
 */
#include "service/src/catalogue/image_files.hpp"

#include "service/src/core/config.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace mervana::service {
namespace {

// Reads errno, so it must follow the failed call before anything else can change it.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Sixteen hex digits from the cryptographic source: names are never guessed
// nor reused.
std::string randomHex() {
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// write may take only part of the data: if 4096 of 5000 bytes go in, the next round starts at
// offset 4096 with 904 left. An interrupted call is repeated, and a result of zero counts as
// failure rather than looping forever.
void writeWhole(int fd, const std::string& bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("não foi possível gravar", path);
        done += static_cast<std::size_t>(n);
    }
}

// The rename is only durable once the folder itself is flushed.
void flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("não foi possível abrir a pasta", folder);
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) fail("não foi possível gravar a pasta", folder);
}

}  // namespace

std::string imageFolder(const ServiceConfig& config) { return config.dataDir + "/imagens-produtos"; }

StagedImage::StagedImage(const ServiceConfig& config, std::int64_t productId, const ImageUpload& image)
    : folder_(imageFolder(config)),
      name_(std::to_string(productId) + "-" + randomHex() + "." + std::string(image.extension)) {
    // A folder that already exists is the usual case, not an error.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) fail("não foi possível criar a pasta", folder_);
    // A leading dot keeps the temporary name outside what is ever served.
    const std::string temporary = folder_ + "/." + name_ + ".parcial";
    // O_EXCL refuses an existing file, so another save's temporary file is never overwritten.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("não foi possível criar", temporary);
    try {
        writeWhole(fd, image.bytes, temporary);
        // Flushed before the rename; otherwise a crash could leave the final name on a file whose
        // contents never reached the disk.
        if (::fsync(fd) != 0) fail("não foi possível gravar", temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        // A constructor that throws gets no destructor call, so each failure path here removes its
        // own file.
        throw;
    }
    ::close(fd);
    const std::string target = folder_ + "/" + name_;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // unlink may change errno, so the rename's error is saved and put back for fail to report.
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        fail("não foi possível renomear", temporary);
    }
    try {
        flushFolder(folder_);
    } catch (...) {
        ::unlink(target.c_str());
        throw;
    }
}

StagedImage::~StagedImage() {
    if (kept_) return;
    const std::string path = folder_ + "/" + name_;
    // A destructor must not throw, so a failed removal is only reported; a file already gone is
    // fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        std::cerr << "não foi possível remover a imagem " << path << ": " << std::strerror(errno) << "\n";
}

std::string StagedImage::imagemPath() const { return std::string(kImageRoute) + name_; }

void removeStoredImage(const ServiceConfig& config, const std::string& name) {
    // Checked before the name becomes part of a path, so other text from a stored row removes
    // nothing.
    if (!isImageFileName(name)) return;
    const std::string path = imageFolder(config) + "/" + name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        std::cerr << "não foi possível remover a imagem " << path << ": " << std::strerror(errno) << "\n";
}

int removeUnfinishedImages(const ServiceConfig& config) {
    int removed = 0;
    std::error_code ec;
    // With the error code given, a folder that does not exist yet yields an empty walk and the
    // answer 0 instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(imageFolder(config), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with('.') || !name.ends_with(".parcial")) continue;
        if (std::filesystem::remove(entry.path(), ec)) ++removed;
    }
    return removed;
}

std::optional<std::string> readStoredImage(const ServiceConfig& config, const std::string& name) {
    if (!isImageFileName(name)) return std::nullopt;
    // Read in one go at its size: a picture is up to 5 MB.
    std::ifstream in(imageFolder(config) + "/" + name, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // The file was opened at its end, so the position is its size; the next line goes back to the
    // start.
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    // A missing file answers nothing, but one that opens and then yields fewer bytes than its size
    // is an error.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("não foi possível ler a imagem " + name);
    return bytes;
}

}  // namespace mervana::service
