#include "agent/platform/http_client.hpp"

#include "agent/platform/answer_headers.hpp"
#include "agent/platform/redirect.hpp"
#include "agent/platform/windows_text.hpp"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mervana::platform {
namespace {

std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(&text), 0,
                                   nullptr);
    std::string out;
    if (n > 0 && text) {
        out = narrow(std::wstring_view(text, n));
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    }
    if (text) LocalFree(text);
    return out.empty() ? "WinHTTP error " + std::to_string(code) : out;
}

// One request handle as WinHTTP's callback sees it. WinHTTP's own time-outs
// are per step (resolve, connect, send, each receive), so the exchange runs
// asynchronously and the sending thread waits for each step against one
// deadline; when that passes, closing the handle cancels what is pending.
// WinHTTP may still use the body and the read buffer until the handle's last
// callback, so they live here, on the heap, and the handle holds the call
// until then: the sending thread never waits for the closing.
struct Call {
    std::mutex mu;
    std::condition_variable cv;
    bool completed = false;
    DWORD status = 0;  // the callback status of the completed step
    DWORD error = 0;   // set for WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
    DWORD bytes = 0;   // set for WINHTTP_CALLBACK_STATUS_READ_COMPLETE
    std::string body;
    std::vector<char> buffer = std::vector<char>(1 << 16);

    void expect() {
        std::lock_guard lock(mu);
        completed = false;
    }

    // False when the deadline passed first.
    bool wait(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mu);
        return cv.wait_until(lock, deadline, [this] { return completed; });
    }
};

// What the request handle's context points to: its share of the call.
using CallHold = std::shared_ptr<Call>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    // The connection handle inherits the callback but carries no call.
    auto* hold = reinterpret_cast<CallHold*>(context);
    if (!hold) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        // The handle's last callback: WinHTTP is done with the call.
        delete hold;
        return;
    }
    Call& call = **hold;
    std::lock_guard lock(call.mu);
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            call.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            call.bytes = length;
            break;
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            break;
        default:
            return;
    }
    call.status = status;
    call.completed = true;
    call.cv.notify_all();
}

void parseHeaders(std::string_view raw, http::Headers& out) {
    bool statusLine = true;
    while (!raw.empty()) {
        const auto end = raw.find("\r\n");
        std::string_view line = raw.substr(0, end);
        raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 2);
        if (statusLine) {
            statusLine = false;
            continue;
        }
        if (auto header = parseHeaderLine(line); header && !isHopByHop(header->first))
            out.push_back(std::move(*header));
    }
}

// One request and its answer's head; the body is read on demand. Closing the
// handles on the way out cancels whatever is still pending.
class Hop {
public:
    Hop(HINTERNET session, std::chrono::steady_clock::time_point deadline) : session_(session), deadline_(deadline) {}
    Hop(const Hop&) = delete;
    Hop& operator=(const Hop&) = delete;
    ~Hop() {
        if (request_) WinHttpCloseHandle(request_);
        if (connection_) WinHttpCloseHandle(connection_);
    }

    // Sends the request and waits for the answer's head; false with the
    // reason in error otherwise.
    bool start(const std::string& method, const std::string& url, const http::Headers& headers, std::string body,
               std::string& error) {
        std::wstring wurl = wide(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) return failed(error);
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
        object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (object.empty()) object = L"/";

        connection_ = WinHttpConnect(session_, host.c_str(), parts.nPort, 0);
        if (!connection_) return failed(error);
        // The request URI arrives escaped as the browser sent it; WinHTTP must
        // not escape it again.
        const DWORD openFlags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
        request_ = WinHttpOpenRequest(connection_, wide(method).c_str(), object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, openFlags);
        if (!request_) return failed(error);

        call_ = std::make_shared<Call>();
        call_->body = std::move(body);
        auto* hold = new CallHold(call_);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(hold);
        if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            // Without its context the handle's closing never reaches the hold.
            const DWORD code = GetLastError();
            delete hold;
            return failed(error, code);
        }

        // Redirects are followed by send(), so that credentials stay with
        // their origin. The browser's cookies pass as headers; the client
        // keeps none of its own, and never signs in with the user's Windows
        // credentials.
        DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
        if (!WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable))
            return failed(error);
        DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        WinHttpSetOption(request_, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
        for (const auto& [name, value] : headers) {
            // WinHTTP sets the length from the body itself.
            if (http::iequals(name, "Content-Length") || http::iequals(name, "Expect")) continue;
            const std::wstring line = wide(name + ": " + value);
            if (!WinHttpAddRequestHeaders(request_, line.c_str(), static_cast<DWORD>(line.size()),
                                          WINHTTP_ADDREQ_FLAG_ADD))
                return failed(error);
        }

        const DWORD size = static_cast<DWORD>(call_->body.size());
        LPVOID data = call_->body.empty() ? WINHTTP_NO_REQUEST_DATA : call_->body.data();
        if (!step([&] { return WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, context); },
                  error))
            return false;
        if (!step([&] { return WinHttpReceiveResponse(request_, nullptr); }, error)) return false;

        DWORD code = 0;
        DWORD codeSize = sizeof code;
        if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &code, &codeSize, WINHTTP_NO_HEADER_INDEX))
            return failed(error);
        status_ = static_cast<int>(code);
        DWORD rawSize = 0;
        WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &rawSize,
                            WINHTTP_NO_HEADER_INDEX);
        std::wstring raw(rawSize / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                                 &rawSize, WINHTTP_NO_HEADER_INDEX))
            return failed(error);
        raw.resize(rawSize / sizeof(wchar_t));
        parseHeaders(narrow(raw), headers_);
        return true;
    }

    int status() const { return status_; }
    http::Headers& headers() { return headers_; }

    // Reads the whole body into result, or ends it as failed or too large.
    void readBody(std::size_t limit, Exchange& result) {
        std::string answer;
        for (;;) {
            Call& call = *call_;
            if (!step([&] {
                    return WinHttpReadData(request_, call.buffer.data(), static_cast<DWORD>(call.buffer.size()),
                                           nullptr);
                }, result.error))
                return;
            if (call.bytes == 0) break;
            if (answer.size() + call.bytes > limit) {
                result.outcome = Exchange::Outcome::TooLarge;
                result.error = "answer body larger than the limit";
                return;
            }
            answer.append(call.buffer.data(), call.bytes);
        }
        result.outcome = Exchange::Outcome::Answered;
        result.status = status_;
        result.headers = std::move(headers_);
        result.body = std::move(answer);
    }

private:
    static bool failed(std::string& error, DWORD code = GetLastError()) {
        error = errorText(code);
        return false;
    }

    template <class Start>
    bool step(Start start, std::string& error) {
        call_->expect();
        if (!start()) return failed(error);
        if (!call_->wait(deadline_)) {
            error = "the upstream exchange took longer than the time-out";
            return false;
        }
        if (call_->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return failed(error, call_->error);
        return true;
    }

    HINTERNET session_;
    std::chrono::steady_clock::time_point deadline_;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    std::shared_ptr<Call> call_;
    int status_ = 0;
    http::Headers headers_;
};

class WinHttpClient final : public HttpClient {
public:
    WinHttpClient(std::chrono::milliseconds timeout, std::size_t bodyLimit)
        : timeout_(timeout), bodyLimit_(bodyLimit) {}

    Exchange send(const std::string& method, const std::string& url, const http::Headers& headers,
                  const std::string& body) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        Exchange result;
        const HINTERNET session = this->session(result.error);
        if (!session) return result;

        std::string currentUrl = url;
        std::string currentMethod = method;
        std::string currentBody = body;
        http::Headers currentHeaders = headers;
        for (int redirects = 0;; ++redirects) {
            Hop hop(session, deadline);
            if (!hop.start(currentMethod, currentUrl, currentHeaders, currentBody, result.error)) return result;
            const auto next =
                nextRequest(currentUrl, currentMethod, hop.status(),
                            http::firstValue(hop.headers(), "Location").value_or(""));
            if (!next) {
                hop.readBody(bodyLimit_, result);
                return result;
            }
            if (redirects == kMaxRedirects) {
                result.error = "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed";
                return result;
            }
            currentHeaders = headersAfterRedirect(currentHeaders, sameOrigin(currentUrl, next->url));
            if (!next->keepBody) currentBody.clear();
            currentUrl = next->url;
            currentMethod = next->method;
        }
    }

private:
    // The session is made on the first exchange, not at start, like the TLS
    // set-up it brings; a failed attempt is tried again next time.
    HINTERNET session(std::string& error) {
        std::lock_guard lock(sessionMu_);
        if (session_) return session_;
        // No agent name, so no User-Agent is sent; never through a proxy.
        HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (!session) {
            error = errorText(GetLastError());
            return nullptr;
        }
        if (WinHttpSetStatusCallback(session, onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            error = errorText(GetLastError());
            WinHttpCloseHandle(session);
            return nullptr;
        }
        session_ = session;
        return session_;
    }

    std::chrono::milliseconds timeout_;
    std::size_t bodyLimit_;
    std::mutex sessionMu_;
    HINTERNET session_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout, std::size_t bodyLimit) {
    return std::make_unique<WinHttpClient>(timeout, bodyLimit);
}

}  // namespace mervana::platform
