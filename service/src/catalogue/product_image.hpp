#pragma once
// A product's picture as the form sends it (a data URL), checked by what its
// bytes are rather than by what it claims to be, and the names under which
// stored pictures are kept and served.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

// The largest picture a product may carry, in bytes once decoded (5 MB).
inline constexpr std::size_t kMaxImageBytes = 5u * 1024 * 1024;
// Where a stored picture is served; the record's imagem_path is this
// followed by the file's name.
inline constexpr std::string_view kImageRoute = "/produtos-v28/imagens/";

struct ImageUpload {
    std::string bytes;
    std::string_view extension;  // "jpg", "png" or "webp", from the bytes
};

// "jpg", "png" or "webp" when the bytes begin as such a file does; empty
// otherwise.
std::string_view imageExtensionOf(std::string_view bytes);

// The media type served for a stored picture's extension.
std::string_view imageMediaType(std::string_view extension);

// Whether imagem_path carries a picture to store rather than naming one:
// it begins with "data:" (in any case).
bool isDataUrl(std::string_view value);

// The picture inside "data:image/<type>;base64,<data>". 422 with a detail
// for a malformed URL, a picture that is not JPEG, PNG or WEBP by its bytes
// (whatever type it declares), or one above kMaxImageBytes.
ImageUpload readImageDataUrl(std::string_view url);

// A stored picture's file name: "<product id>-<16 hex digits>.<jpg|png|webp>",
// exactly, so no other name (nor any path) is ever opened.
bool isImageFileName(std::string_view name);

// The file name in imagem_path when it names a stored picture
// ("/produtos-v28/imagens/<name>"); nothing otherwise.
std::optional<std::string> storedImageName(std::string_view imagemPath);

// Whether a stored picture's name was given to this product.
bool imageBelongsTo(std::string_view name, std::int64_t productId);

}  // namespace mervana::service
