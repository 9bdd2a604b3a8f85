/*
 * Turns a message into mail text and either writes it to a file or uploads it by SMTP through
 * libcurl. deliverSoon chooses the way: without an SMTP address the file is written on the calling
 * thread, otherwise a detached thread does the sending. Both ways share rfc822, so the text is
 * built the same.
 */
#include "service/src/auth/mailer.hpp"

#include <curl/curl.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervana::service {
namespace {

// The empty line after Content-Type ends the headers. To is left out only for outbox files, since
// sendSmtp refuses an empty address.
std::string rfc822(const ServiceConfig& config, const Message& m) {
    std::string out = "From: " + config.smtpFrom + "\r\n";
    if (!m.to.empty()) out += "To: " + m.to + "\r\n";
    out += "Subject: " + m.subject + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    out += m.text;
    out += "\r\n";
    return out;
}

bool writeOutbox(const ServiceConfig& config, const Message& m) {
    const std::string dir = config.dataDir + "/outbox";
    ::mkdir(dir.c_str(), 0700);
    const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::string path = dir + "/" + std::to_string(stamp) + ".eml";
    // O_EXCL makes the open fail rather than overwrite a file already bearing the same microsecond
    // stamp.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = rfc822(config, m);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

struct Upload {
    std::string data;
    std::size_t offset = 0;
};

// libcurl calls this until it returns 0, which ends the upload. With 100 bytes of text and a
// 64-byte buffer it returns 64, then 36, then 0.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, u->data.size() - u->offset);
    std::memcpy(buffer, u->data.data() + u->offset, n);
    u->offset += n;
    return n;
}

bool sendSmtp(const ServiceConfig& config, const Message& m) {
    if (m.to.empty()) return false;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    // libcurl keeps only pointers to this object and to the recipient list, so both must last
    // until curl_easy_perform returns.
    Upload upload{rfc822(config, m)};
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + m.to + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, config.smtpUrl->c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + config.smtpFrom + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for timeouts, which matters because this runs on a
    // secondary thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

}  // namespace

void deliverSoon(const ServiceConfig& config, Message message) {
    if (!config.smtpUrl || config.smtpUrl->empty()) {
        writeOutbox(config, message);
        return;
    }
    // The configuration is copied and the message moved in, because the thread can outlive the
    // caller and its references. Nobody waits for the result, so a failure shows only on stderr.
    std::thread([config, message = std::move(message)] {
        if (!sendSmtp(config, message)) std::cerr << "não foi possível enviar um e-mail pelo servidor SMTP\n";
    }).detach();
}

}  // namespace mervana::service
