#include "agent/platform/http_client.hpp"

#include "agent/platform/answer_headers.hpp"

#include <curl/curl.h>

#include <mutex>
#include <vector>

namespace mervana::platform {
namespace {

struct Transfer {
    std::size_t bodyLimit = 0;
    bool tooLarge = false;
    std::string body;
    http::Headers headers;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->bodyLimit) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim or redirect answer came before.
        t->headers.clear();
        return n;
    }
    if (auto header = parseHeaderLine(line); header && !isHopByHop(header->first))
        t->headers.push_back(std::move(*header));
    return n;
}

class CurlClient final : public HttpClient {
public:
    CurlClient(std::chrono::milliseconds timeout, std::size_t bodyLimit)
        : timeout_(timeout), bodyLimit_(bodyLimit) {}

    ~CurlClient() override {
        for (CURL* h : idle_) curl_easy_cleanup(h);
    }

    Exchange send(const std::string& method, const std::string& url,
                  const http::Headers& headers, const std::string& body) override {
        CURL* h = acquire();
        Transfer transfer;
        transfer.bodyLimit = bodyLimit_;
        curl_slist* list = nullptr;
        for (const auto& [name, value] : headers) {
            // curl must not wait for a "100 Continue" before sending a body.
            if (http::iequals(name, "Expect")) continue;
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        // curl would add these of its own; an empty value removes them, so
        // the upstream sees only what the caller sent.
        list = curl_slist_append(list, "Expect:");
        if (!http::firstValue(headers, "Accept")) list = curl_slist_append(list, "Accept:");
        if (!http::firstValue(headers, "Content-Type"))
            list = curl_slist_append(list, "Content-Type:");

        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        curl_easy_setopt(h, CURLOPT_PROXY, "");  // never through a proxy from the environment
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        setMethod(h, method, body);

        const CURLcode rc = curl_easy_perform(h);
        Exchange result;
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(list);
        release(h);

        if (transfer.tooLarge) {
            result.outcome = Exchange::Outcome::TooLarge;
            result.error = "answer body larger than the limit";
        } else if (rc != CURLE_OK) {
            result.error = curl_easy_strerror(rc);
        } else {
            result.outcome = Exchange::Outcome::Answered;
            result.status = static_cast<int>(status);
            result.headers = std::move(transfer.headers);
            result.body = std::move(transfer.body);
        }
        return result;
    }

private:
    static void setMethod(CURL* h, const std::string& method, const std::string& body) {
        if (method == "GET" && body.empty()) {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            return;
        }
        if (method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
            return;
        }
        if (!body.empty() || method == "POST") {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
        // POST keeps curl's own redirect rules (a 303 turns it into a GET);
        // other methods are sent as named.
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // Easy handles are reused so that their connections to the upstream stay
    // open between exchanges; each exchange uses one handle on its own.
    CURL* acquire() {
        // TLS is set up on the first exchange, not at start: an agent that
        // has nothing to send keeps its memory small.
        std::call_once(initOnce_, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        {
            std::lock_guard lock(mu_);
            if (!idle_.empty()) {
                CURL* h = idle_.back();
                idle_.pop_back();
                curl_easy_reset(h);
                return h;
            }
        }
        return curl_easy_init();
    }

    void release(CURL* h) {
        std::lock_guard lock(mu_);
        idle_.push_back(h);
    }

    std::chrono::milliseconds timeout_;
    std::size_t bodyLimit_;
    std::once_flag initOnce_;
    std::mutex mu_;
    std::vector<CURL*> idle_;
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout,
                                           std::size_t bodyLimit) {
    return std::make_unique<CurlClient>(timeout, bodyLimit);
}

}  // namespace mervana::platform
