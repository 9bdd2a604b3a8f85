#pragma once
// The web client's addresses that every server carrying it (the agent and
// the business service) answers alike, shared by their tests.

namespace mervana::testing {

struct PageRedirect {
    const char* target;
    int status;
    const char* location;
};

// The root and /app lead to the page.
inline constexpr PageRedirect kPageRedirects[] = {
    {"/", 302, "/app/"},
    {"/app", 301, "/app/"},
    {"/app?v=2", 301, "/app/?v=2"},
};

// Names under /app/ that are no file of the web client, answered
// "404 page not found" in plain text: an unknown file, a name with two
// dots, a sub-folder, a file name with a final slash.
inline constexpr const char* kNamesNotServed[] = {
    "/app/missing.js", "/app/index..html", "/app/x..y", "/app/sub/index.html", "/app/index.html/",
};

}  // namespace mervana::testing
