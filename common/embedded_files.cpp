/*
 * Answers requests from a table of files held in memory. A path loses its /app/ prefix, becomes
 * index.html when nothing or a lone slash is left, and is then looked up by exact name; a miss or
 * a refused path ends in the same 404.
 */
#include "common/embedded_files.hpp"

namespace mervana {

const EmbeddedFile* EmbeddedFiles::find(std::string_view name) const {
    for (const auto& file : files)
        if (file.name == name) return &file;
    return nullptr;
}

std::string_view contentTypeFor(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    // Cutting the directories off first keeps a dot in one of them from counting: "v1.js/readme"
    // has no extension.
    const auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = base.rfind('.');
    if (dot == std::string_view::npos) return {};
    const auto ext = base.substr(dot);
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    return {};
}

http::Response notFound() {
    http::Response res;
    res.status = 404;
    res.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                   {"X-Content-Type-Options", "nosniff"}};
    res.body = "404 page not found\n";
    return res;
}

http::Response serveEmbedded(const EmbeddedFiles& files, std::string_view path) {
    if (path.starts_with("/app/")) path.remove_prefix(5);
    if (path.empty() || path == "/") path = "index.html";
    // Matches anywhere in the path, so a name like "a..b.js" is refused too.
    if (path.find("..") != std::string_view::npos) return notFound();
    const EmbeddedFile* file = files.find(path);
    if (!file) return notFound();
    http::Response res;
    // With an unknown extension the answer carries no Content-Type at all.
    if (const auto type = contentTypeFor(file->name); !type.empty())
        res.headers.emplace_back("Content-Type", std::string(type));
    res.headers.emplace_back("Cache-Control", "no-cache");
    res.body = std::string(file->data);
    return res;
}

}  // namespace mervana
