#pragma once
// Product pictures on disk, in the folder "imagens-produtos" of the data
// directory: written once under a name never used before, so a name always
// means the same bytes; removed only once the row no longer names them.

#include "service/src/catalogue/product_image.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace mervana::service {

struct ServiceConfig;

std::string imageFolder(const ServiceConfig& config);

// A picture written for a save that has not committed yet. The file is
// complete under its name before the constructor returns (written under a
// temporary name, flushed, renamed, the folder flushed), so a crash never
// leaves part of a picture under a real name. Unless kept, the file is
// removed when this goes: a save that fails leaves nothing behind.
class StagedImage {
public:
    StagedImage(const ServiceConfig& config, std::int64_t productId, const ImageUpload& image);
    ~StagedImage();
    StagedImage(const StagedImage&) = delete;
    StagedImage& operator=(const StagedImage&) = delete;

    // What the record's imagem_path becomes: "/produtos-v28/imagens/<name>".
    std::string imagemPath() const;
    // The row that names it has committed.
    void keep() { kept_ = true; }

private:
    std::string folder_;
    std::string name_;
    bool kept_ = false;
};

// Removes a stored picture the committed row no longer names. The save has
// already succeeded, so a failure is only noted on standard error.
void removeStoredImage(const ServiceConfig& config, const std::string& name);

// Removes what a save cut short by a crash left in the folder: temporary
// files, never served, which no later save would reuse. Run at start, before
// any request. Answers how many were removed.
int removeUnfinishedImages(const ServiceConfig& config);

// The bytes of a stored picture; nothing when the name is not a stored
// picture's or no such file exists.
std::optional<std::string> readStoredImage(const ServiceConfig& config, const std::string& name);

}  // namespace mervana::service
