/*
 * Recognises product pictures by their leading bytes, unpacks them from data URLs and takes apart
 * the paths under which they are stored. An upload passes through readImageDataUrl, which strips
 * the prefix, decodes the base64 and lets imageExtensionOf settle the type. For stored pictures,
 * storedImageName strips the route and leaves the rest to isImageFileName. No file or database is
 * touched here.
 */
#include "service/src/catalogue/product_image.hpp"

#include "common/base64.hpp"
#include "common/http_types.hpp"
#include "service/src/core/api_error.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::service {
namespace {

constexpr char kNotAnImage[] = "Selecione uma imagem JPG, PNG ou WEBP.";
constexpr char kTooLarge[] = "A imagem deve ter no máximo 5 MB.";
constexpr char kMalformed[] =
    "A imagem enviada está malformada: envie-a como data:image/<tipo>;base64,<conteúdo>.";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && http::iequals(text.substr(0, prefix.size()), prefix);
}

bool isSubtypeChar(unsigned char c) { return std::isalnum(c) != 0 || c == '.' || c == '+' || c == '-'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string_view imageExtensionOf(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\xFF\xD8\xFF"sv)) return "jpg";
    if (bytes.starts_with("\x89PNG\r\n\x1A\n"sv)) return "png";
    // RIFF, four bytes of length, then the form type.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "webp";
    return {};
}

std::string_view imageMediaType(std::string_view extension) {
    if (extension == "jpg") return "image/jpeg";
    if (extension == "png") return "image/png";
    return "image/webp";
}

bool isDataUrl(std::string_view value) { return startsWithNoCase(value, "data:"); }

ImageUpload readImageDataUrl(std::string_view url) {
    // Only pictures are taken; what a browser reads from any other file
    // (data:text/plain, data:application/pdf) is the wrong kind of file, not
    // a malformed one.
    if (!startsWithNoCase(url, "data:image/")) throw ApiError(422, kNotAnImage);
    std::string_view rest = url.substr(std::string_view("data:image/").size());
    // For "data:image/png;base64,AAAA" the subtype is "png", length 3, and ";base64,AAAA" remains.
    // A parameter before ";base64," makes the URL malformed.
    const auto subtypeEnd = std::find_if_not(rest.begin(), rest.end(), [](char c) { return isSubtypeChar(c); });
    const auto subtypeLength = static_cast<std::size_t>(subtypeEnd - rest.begin());
    rest.remove_prefix(subtypeLength);
    if (subtypeLength == 0 || !startsWithNoCase(rest, ";base64,")) throw ApiError(422, kMalformed);
    rest.remove_prefix(std::string_view(";base64,").size());

    auto bytes = base64::decode(rest);
    if (!bytes) throw ApiError(422, kMalformed);
    // The declared type is the browser's guess from the file's name; the
    // bytes say what the file is.
    const auto extension = imageExtensionOf(*bytes);
    if (extension.empty()) throw ApiError(422, kNotAnImage);
    if (bytes->size() > kMaxImageBytes) throw ApiError(422, kTooLarge);
    // The extension views a string literal, not the decoded bytes, so it stays valid after they
    // are moved.
    return {std::move(*bytes), extension};
}

bool isImageFileName(std::string_view name) {
    const auto dash = name.find('-');
    // At most 18 digits always fit an int64, so the std::stoll that storedImage runs on an
    // accepted name cannot overflow. Refusing a leading zero leaves each id one spelling.
    if (dash == std::string_view::npos || dash == 0 || dash > 18 || name[0] == '0') return false;
    if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dash), isDigit)) return false;
    const auto random = name.substr(dash + 1);
    // The length test comes first because both begin() + 16 and substr(16) need those characters.
    // In "12-0123456789abcdef.png" the part after the dash has 20 characters, and ".png" is left
    // as the extension.
    if (random.size() < 17 || !std::all_of(random.begin(), random.begin() + 16, isLowerHex)) return false;
    const auto extension = random.substr(16);
    return extension == ".jpg" || extension == ".png" || extension == ".webp";
}

std::optional<std::string> storedImageName(std::string_view imagemPath) {
    if (!imagemPath.starts_with(kImageRoute)) return std::nullopt;
    const auto name = imagemPath.substr(kImageRoute.size());
    if (!isImageFileName(name)) return std::nullopt;
    return std::string(name);
}

bool imageBelongsTo(std::string_view name, std::int64_t productId) {
    // The dash ends the id: without it product 1 would also match "12-...".
    return name.starts_with(std::to_string(productId) + "-");
}

}  // namespace mervana::service
