// A small synchronous client of the library's console (Boost.Beast), for tests that talk
// to the real program over loopback: one HTTP request per call, or a WebSocket.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace iplib::testing {

struct ConsoleAddress {
    std::uint16_t port = 0;
    std::string token;

    // From the line the program prints: "CONSOLE: http://127.0.0.1:<port>/?token=<token>".
    static std::optional<ConsoleAddress> fromOutput(const std::string& output) {
        static const std::regex line(R"(CONSOLE: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
        std::smatch match;
        if (!std::regex_search(output, match, line)) return std::nullopt;
        return ConsoleAddress{static_cast<std::uint16_t>(std::stoi(match[1])), match[2]};
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string cookie() const { return "iplib_console=" + token; }
};

struct ConsoleAnswer {
    int status = 0;  // 0: no answer (the connection was closed)
    std::string body;
    boost::beast::http::fields headers;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

inline ConsoleAnswer consoleRequest(std::uint16_t port, boost::beast::http::verb method, const std::string& target,
                                    const Headers& headers = {}, const std::string& body = {}) {
    namespace http = boost::beast::http;
    boost::asio::io_context io;
    boost::beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(10));
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : headers) request.insert(name, value);
    request.body() = body;
    request.prepare_payload();
    ConsoleAnswer answer;
    boost::beast::error_code ec;
    http::write(stream, request, ec);  // a refusal may come before the whole body is written
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(method == http::verb::head);  // a HEAD's answer has a length but no body
    http::read(stream, buffer, parser, ec);
    if (ec && !parser.is_header_done()) return answer;
    answer.status = static_cast<int>(parser.get().result_int());
    answer.body = parser.get().body();
    for (const auto& field : parser.get()) answer.headers.insert(field.name_string(), field.value());
    return answer;
}

inline ConsoleAnswer consoleGet(std::uint16_t port, const std::string& target, const Headers& headers = {}) {
    return consoleRequest(port, boost::beast::http::verb::get, target, headers);
}

// A WebSocket to /ws (or another path); the handshake's error (empty when it was
// accepted) is in `refusal`.
class ConsoleSocket {
public:
    ConsoleSocket(std::uint16_t port, const Headers& headers, const std::string& path = "/ws") : socket_(io_) {
        boost::beast::get_lowest_layer(socket_).expires_after(std::chrono::seconds(10));
        boost::beast::get_lowest_layer(socket_).connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(boost::beast::websocket::stream_base::decorator(
            [headers](boost::beast::websocket::request_type& request) {
                for (const auto& [name, value] : headers) request.set(name, value);
            }));
        boost::beast::error_code ec;
        socket_.handshake(response_, "127.0.0.1:" + std::to_string(port), path, ec);
        if (ec) refusal = ec.message();
        boost::beast::get_lowest_layer(socket_).expires_never();
    }

    // The next message, or nullopt when none came within the time or the socket closed
    // (the socket is of no more use after a time-out).
    std::optional<std::string> next(std::chrono::milliseconds within) {
        boost::beast::flat_buffer buffer;
        std::optional<boost::beast::error_code> result;
        socket_.async_read(buffer, [&](boost::beast::error_code ec, std::size_t) { result = ec; });
        io_.restart();
        io_.run_for(within);
        if (!result) {
            boost::beast::get_lowest_layer(socket_).cancel();
            io_.restart();
            io_.run();
            return std::nullopt;
        }
        if (*result) return std::nullopt;
        return boost::beast::buffers_to_string(buffer.data());
    }
    int handshakeStatus() const { return static_cast<int>(response_.result_int()); }

    std::string refusal;

private:
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    boost::beast::websocket::response_type response_;
};

// A Server-Sent Events stream (GET with the headers given), read as raw bytes.
class ConsoleEventStream {
public:
    ConsoleEventStream(std::uint16_t port, const std::string& target, const Headers& headers) : socket_(io_) {
        socket_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
        boost::asio::write(socket_, boost::asio::buffer(request + "\r\n"));
    }

    // Reads until what came holds the text (true), the time is up or the stream ended.
    bool waitFor(const std::string& text, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (received.find(text) == std::string::npos) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return false;
            std::array<char, 4096> buffer{};
            std::optional<boost::system::error_code> result;
            std::size_t got = 0;
            socket_.async_read_some(boost::asio::buffer(buffer), [&](boost::system::error_code ec, std::size_t n) {
                result = ec;
                got = n;
            });
            io_.restart();
            io_.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(left));
            if (!result) {
                socket_.cancel();
                io_.restart();
                io_.run();
                return false;
            }
            if (*result) return false;
            received.append(buffer.data(), got);
        }
        return true;
    }

    std::string received;

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
};

}  // namespace iplib::testing
