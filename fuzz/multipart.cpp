// A multipart/form-data body as the service reads an upload. The input's
// first line is the request's Content-Type value, the rest is the body. A
// form read is checked by writing its parts out again as a browser would,
// with the same boundary, and reading that: it must give the same parts.

#include "fuzz/support/invariant.hpp"
#include "service/src/core/media_type.hpp"
#include "service/src/core/multipart.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace {

using mervana::fuzz::require;
namespace service = mervana::service;

// An empty view may point anywhere, or nowhere.
bool within(std::string_view inner, std::string_view outer) {
    if (inner.empty()) return true;
    const std::less_equal<const char*> atMost;
    return atMost(outer.data(), inner.data()) && atMost(inner.data() + inner.size(), outer.data() + outer.size());
}

// A parameter as the browser writes it: quoted, unless it holds a quote
// (which a quoted value cannot hold, and then it came unquoted).
std::string parameter(const char* name, const std::string& value) {
    if (value.find('"') != std::string::npos) return std::string("; ") + name + "=" + value;
    return std::string("; ") + name + "=\"" + value + "\"";
}

std::string written(const service::MultipartForm& form, const std::string& boundary) {
    std::string body;
    for (const auto& part : form.parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data" + parameter("name", part.name);
        if (part.fileName) body += parameter("filename", *part.fileName);
        body += "\r\nContent-Type: " + part.contentType + "\r\n\r\n";
        body += part.bytes;
        body += "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto eol = input.find('\n');
    if (eol == std::string_view::npos) return 0;
    const std::string_view contentType = input.substr(0, eol);
    const std::string_view body = input.substr(eol + 1);

    const auto result = service::parseMultipart(contentType, body);
    require(result.form.has_value() == result.error.empty(), "a body is read, or refused with a reason");
    if (!result.form) return 0;
    for (const auto& part : result.form->parts) {
        require(!part.name.empty(), "every part has a name");
        require(within(part.bytes, body), "a part's bytes lie inside the body");
        require(part.contentType.find_first_of("\r\n") == std::string::npos, "a part's type is one line");
    }
    require(result.form->parts.empty() || result.form->find(result.form->parts.front().name) ==
                                               &result.form->parts.front(),
            "a name finds its first part");

    const auto boundary = service::mediaTypeParameter(contentType, "boundary");
    require(boundary.has_value(), "a form read has a boundary");
    const std::string again = written(*result.form, *boundary);
    const auto reread = service::parseMultipart(contentType, again);
    require(reread.form.has_value(), "a form written out again reads back");
    require(reread.form->parts.size() == result.form->parts.size(), "a form read back has the same parts");
    for (std::size_t i = 0; i < reread.form->parts.size(); ++i) {
        const auto& a = result.form->parts[i];
        const auto& b = reread.form->parts[i];
        require(a.name == b.name && a.fileName == b.fileName && a.contentType == b.contentType && a.bytes == b.bytes,
                "each part reads back with its name, file name, type and bytes");
    }
    return 0;
}
