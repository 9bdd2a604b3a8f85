#include "agent/platform/http_client.hpp"

#include "agent/platform/windows_text.hpp"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <mutex>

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

// Headers that describe the connection to the upstream, not the answer.
bool isHopByHop(std::string_view name) {
    return http::iequals(name, "Transfer-Encoding") || http::iequals(name, "Connection") ||
           http::iequals(name, "Keep-Alive");
}

// One exchange as WinHTTP's callback sees it. WinHTTP's own time-outs are per
// step (resolve, connect, send, each receive), so the whole exchange runs
// asynchronously and the sending thread waits for each step against one
// deadline; when that passes, closing the request cancels what is pending.
struct Call {
    std::mutex mu;
    std::condition_variable cv;
    bool completed = false;
    DWORD status = 0;  // the callback status of the completed step
    DWORD error = 0;   // set for WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
    DWORD bytes = 0;   // set for WINHTTP_CALLBACK_STATUS_READ_COMPLETE
    bool closed = false;

    void expect() {
        std::lock_guard lock(mu);
        completed = false;
    }

    // False when the deadline passed first.
    bool wait(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mu);
        return cv.wait_until(lock, deadline, [this] { return completed; });
    }

    void waitClosed() {
        std::unique_lock lock(mu);
        cv.wait(lock, [this] { return closed; });
    }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    // The connection handle inherits the callback but carries no call.
    auto* call = reinterpret_cast<Call*>(context);
    if (!call) return;
    {
        std::lock_guard lock(call->mu);
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
                call->closed = true;
                break;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                call->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
                call->status = status;
                call->completed = true;
                break;
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                call->bytes = length;
                [[fallthrough]];
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                call->status = status;
                call->completed = true;
                break;
            default:
                return;
        }
    }
    call->cv.notify_all();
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
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (!isHopByHop(name)) out.emplace_back(std::string(name), std::string(value));
    }
}

class WinHttpClient final : public HttpClient {
public:
    WinHttpClient(std::chrono::milliseconds timeout, std::size_t bodyLimit)
        : timeout_(timeout), bodyLimit_(bodyLimit) {}

    Exchange send(const std::string& method, const std::string& url, const http::Headers& headers,
                  const std::string& body) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        Exchange result;
        // The session is made on the first exchange, not at start, like the
        // TLS set-up it brings.
        std::call_once(sessionOnce_, [this] { session_ = openSession(); });
        if (!session_) {
            result.error = errorText(sessionError_);
            return result;
        }

        std::wstring wurl = wide(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) {
            result.error = errorText(GetLastError());
            return result;
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
        object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (object.empty()) object = L"/";

        HINTERNET connection = WinHttpConnect(session_, host.c_str(), parts.nPort, 0);
        if (!connection) {
            result.error = errorText(GetLastError());
            return result;
        }
        // The request URI arrives escaped as the browser sent it; WinHTTP must
        // not escape it again.
        const DWORD openFlags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
        HINTERNET request = WinHttpOpenRequest(connection, wide(method).c_str(), object.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, openFlags);
        if (!request) {
            result.error = errorText(GetLastError());
            WinHttpCloseHandle(connection);
            return result;
        }

        Call call;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&call);
        if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            // Without its context the handle's callbacks never reach the call.
            result.error = errorText(GetLastError());
            WinHttpCloseHandle(request);
            WinHttpCloseHandle(connection);
            return result;
        }
        exchange(request, call, deadline, headers, body, result);
        // The call lives on this stack, so the handle's last callback must
        // have run before it goes; closing also cancels a pending step.
        WinHttpCloseHandle(request);
        call.waitClosed();
        WinHttpCloseHandle(connection);
        return result;
    }

private:
    HINTERNET openSession() {
        // No agent name, so no User-Agent is sent; never through a proxy.
        HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (!session) {
            sessionError_ = GetLastError();
            return nullptr;
        }
        DWORD redirects = 10;
        WinHttpSetOption(session, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
        // Redirects between http and https are followed both ways, as on Linux.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
        WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        if (WinHttpSetStatusCallback(session, onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            sessionError_ = GetLastError();
            WinHttpCloseHandle(session);
            return nullptr;
        }
        return session;
    }

    void exchange(HINTERNET request, Call& call, std::chrono::steady_clock::time_point deadline,
                  const http::Headers& headers, const std::string& body, Exchange& result) {
        // The browser's cookies pass as headers; the client keeps none of its
        // own, and never signs in with the user's Windows credentials.
        DWORD disable = WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
        DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
        for (const auto& [name, value] : headers) {
            // WinHTTP sets the length from the body itself.
            if (http::iequals(name, "Content-Length") || http::iequals(name, "Expect")) continue;
            const std::wstring line = wide(name + ": " + value);
            WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD);
        }

        const auto failed = [&](DWORD code) { result.error = errorText(code); };
        const auto step = [&](auto start) {
            call.expect();
            if (!start()) {
                failed(GetLastError());
                return false;
            }
            if (!call.wait(deadline)) {
                result.error = "the upstream exchange took longer than the time-out";
                return false;
            }
            if (call.status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
                failed(call.error);
                return false;
            }
            return true;
        };

        const DWORD size = static_cast<DWORD>(body.size());
        LPVOID data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
        if (!step([&] { return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0); }))
            return;
        if (!step([&] { return WinHttpReceiveResponse(request, nullptr); })) return;

        DWORD status = 0;
        DWORD statusSize = sizeof status;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
            failed(GetLastError());
            return;
        }
        http::Headers answerHeaders;
        DWORD rawSize = 0;
        WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &rawSize,
                            WINHTTP_NO_HEADER_INDEX);
        if (rawSize > 0) {
            std::wstring raw(rawSize / sizeof(wchar_t), L'\0');
            if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                                    &rawSize, WINHTTP_NO_HEADER_INDEX)) {
                raw.resize(rawSize / sizeof(wchar_t));
                parseHeaders(narrow(raw), answerHeaders);
            }
        }

        std::string answer;
        char buffer[1 << 16];
        for (;;) {
            if (!step([&] { return WinHttpReadData(request, buffer, sizeof buffer, nullptr); })) return;
            if (call.bytes == 0) break;
            if (answer.size() + call.bytes > bodyLimit_) {
                result.outcome = Exchange::Outcome::TooLarge;
                result.error = "answer body larger than the limit";
                return;
            }
            answer.append(buffer, call.bytes);
        }
        result.outcome = Exchange::Outcome::Answered;
        result.status = static_cast<int>(status);
        result.headers = std::move(answerHeaders);
        result.body = std::move(answer);
    }

    std::chrono::milliseconds timeout_;
    std::size_t bodyLimit_;
    std::once_flag sessionOnce_;
    HINTERNET session_ = nullptr;
    DWORD sessionError_ = 0;
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout, std::size_t bodyLimit) {
    return std::make_unique<WinHttpClient>(timeout, bodyLimit);
}

}  // namespace mervana::platform
