#include "common/testing/http_test_client.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace mervana::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

Answer sendRaw(std::uint16_t port, const std::string& bytes) {
    Answer answer;
    try {
        asio::io_context context;
        asio::ip::tcp::socket socket(context);
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        asio::write(socket, asio::buffer(bytes));
        beast::flat_buffer buffer;
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(boost::none);
        parser.skip(bytes.starts_with("HEAD "));
        bhttp::read(socket, buffer, parser);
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
            const http::Headers& headers, const std::string& body) {
    std::string bytes = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) bytes += name + ": " + value + "\r\n";
    if (!body.empty() || method == "POST" || method == "PUT")
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += body;
    return sendRaw(port, bytes);
}

}  // namespace mervana::testing
