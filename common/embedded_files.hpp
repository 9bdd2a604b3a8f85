#pragma once
// Files compiled into an executable at build time (see cmake/embed_files.cmake)
// and served read-only from memory under /app/.

#include "common/http_types.hpp"

#include <span>
#include <string_view>

namespace mervana {

struct EmbeddedFile {
    std::string_view name;  // relative to the embedded directory, such as "sw.js"
    std::string_view data;
};

struct EmbeddedFiles {
    std::span<const EmbeddedFile> files;
    const EmbeddedFile* find(std::string_view name) const;
};

// Content type by the file name's extension (the text after the last '.'
// that follows the last '/' or '\'); empty for an unknown extension.
std::string_view contentTypeFor(std::string_view name);

// The plain-text 404 answer.
http::Response notFound();

// Answers a request for the decoded path under /app/: "/app/" itself is
// index.html, any ".." is refused, and every file is sent with
// Cache-Control "no-cache".
http::Response serveEmbedded(const EmbeddedFiles& files, std::string_view decodedPath);

}  // namespace mervana
