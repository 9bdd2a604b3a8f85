/*
 * Performs one HTTP exchange on a fresh loopback connection and blocks until it ends. send builds
 * the request text and passes it to sendRaw, which chains connect, write and read as asynchronous
 * steps on its own io_context, because the time limit of a tcp_stream acts on asynchronous
 * operations only. An exception or a failed step is turned into status 0 with the error's message.
 */
#include "common/testing/http_test_client.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace mervana::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

Answer sendRaw(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds timeLimit) {
    Answer answer;
    try {
        asio::io_context context;
        beast::tcp_stream stream(context);
        beast::flat_buffer buffer;
        bhttp::response_parser<bhttp::string_body> parser;
        // Lifts Beast's default limit on body size, so that large answers are read whole.
        parser.body_limit(boost::none);
        // An answer to HEAD may announce a Content-Length yet carry no body; without this the
        // parser would wait for those bytes.
        parser.skip(bytes.starts_with("HEAD "));
        // One deadline for the whole exchange: connecting, writing, reading.
        boost::system::error_code ec;
        stream.expires_after(timeLimit);
        stream.async_connect({asio::ip::make_address("127.0.0.1"), port}, [&](boost::system::error_code e) {
            if (e) { ec = e; return; }
            // The buffer refers to bytes without copying. It and the locals captured by reference
            // stay valid because run() below returns only once the chain has ended.
            asio::async_write(stream, asio::buffer(bytes), [&](boost::system::error_code e, std::size_t) {
                if (e) { ec = e; return; }
                bhttp::async_read(stream, buffer, parser,
                                  [&](boost::system::error_code e, std::size_t) { ec = e; });
            });
        });
        context.run();
        if (ec) throw boost::system::system_error(ec);
        auto message = parser.release();
        answer.status = static_cast<int>(message.result_int());
        for (const auto& field : message)
            answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        answer.body = std::move(message.body());
    } catch (const std::exception& e) {
        answer.status = 0;
        answer.error = e.what();
    }
    return answer;
}

Answer send(std::uint16_t port, const std::string& method, const std::string& target,
            const http::Headers& headers, const std::string& body,
            std::chrono::milliseconds timeLimit) {
    std::string bytes = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) bytes += name + ": " + value + "\r\n";
    // POST and PUT state their length even for an empty body, as "Content-Length: 0".
    if (!body.empty() || method == "POST" || method == "PUT")
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += body;
    return sendRaw(port, bytes, timeLimit);
}

}  // namespace mervana::testing
