#pragma once
// multipart/form-data bodies, as browsers send a FormData with files: the
// parts with their names, file names, content types and bytes, exactly as
// sent (binary files included).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::service {

struct FormPart {
    std::string name;
    // Present for a file, as the browser sent it (usually the base name;
    // browsers write a quote as %22 and CR LF as %0D%0A).
    std::optional<std::string> fileName;
    std::string contentType;  // "text/plain" when the part declares none
    std::string_view bytes;   // inside the request body, which outlives the form
};

struct MultipartForm {
    std::vector<FormPart> parts;

    // The first part of that name, or nothing.
    const FormPart* find(std::string_view name) const;
};

struct MultipartResult {
    std::optional<MultipartForm> form;
    std::string error;  // why the body is refused, in Portuguese, when there is no form
};

// Reads a body sent with the Content-Type value given. The boundary comes
// from that value; the body's preamble and epilogue are ignored.
MultipartResult parseMultipart(std::string_view contentType, std::string_view body);

}  // namespace mervana::service
