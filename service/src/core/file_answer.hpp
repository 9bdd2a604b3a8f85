#pragma once
// A file as an answer (a DANFE in PDF, an invoice's XML, a ZIP export, an
// image): its bytes, its type and the name the browser offers to save it as.

#include "common/http_types.hpp"

#include <string>
#include <string_view>

namespace mervana::service {

struct FileAnswer {
    std::string bytes;
    std::string contentType;  // "application/pdf", "application/xml", "application/zip", "image/png"
    std::string fileName;     // UTF-8, as the user should see it; made safe on the way out
    // Shown in the page (a product's picture) rather than offered for saving.
    bool shownInPage = false;
    // The Cache-Control value; none when empty.
    std::string cacheControl = {};
};

// The name with what could break a header or a path replaced by "_": control
// characters (CR and LF among them), quotes, slashes, backslashes and bytes
// that are not UTF-8; blanks and dots trimmed at both ends; "arquivo" when
// nothing is left.
std::string safeFileName(std::string_view name);

// "attachment; filename=\"...\"" with the safe name in ASCII (accents
// dropped; other characters, ";" and "%" become "_"), followed by
// "; filename*=UTF-8''..." with the whole safe name percent-encoded when the
// ASCII one differs from it.
std::string attachmentDisposition(std::string_view fileName);

// The answer carrying the file ("inline" instead of "attachment" when it is
// shown in the page). Throws std::invalid_argument when the
// content type could break the header: that is the handler's fault.
http::Response fileResponse(const FileAnswer& file, int status);

}  // namespace mervana::service
