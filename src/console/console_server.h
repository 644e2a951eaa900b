// The console's sockets: HTTP/1.1, WebSocket and Server-Sent Events (Boost.Beast) on the library's event
// thread. Requests are parsed here and answered by a request handler that never sees a
// socket. Everything is bounded: request line and headers, header count, body, connections
// (one past the limit gets a 503 and is closed), idle time, and what waits for a WebSocket
// client: a client that does not read fast enough is closed, its updates dropped, so a
// slow page never holds memory or the event thread.
#pragma once

#include "console/http_exchange.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace iplib::console {

class ConsoleServer {
public:
    using RequestHandler = std::function<ConsoleResponse(const ConsoleRequest&)>;
    // Every refused or dropped thing is named here (the error log).
    using ErrorLog = std::function<void(const std::string&)>;
    // The first message a new WebSocket client of a channel gets (empty: none).
    using Greeting = std::function<std::string(const std::string& channel)>;

    ConsoleServer(boost::asio::io_context& io, ConsoleLimits limits, RequestHandler handler, ErrorLog log,
                  Greeting greeting = {});
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    // Listens on the address (a numeric IPv4 or IPv6 address) and port (0: any free port).
    bool listen(const std::string& address, std::uint16_t port, std::string* error);
    std::uint16_t port() const;

    // Queues the message for every WebSocket and event-stream client of the channel; a
    // client with more than the limit waiting is closed instead.
    void broadcast(const std::string& channel, const std::string& message);
    std::size_t connections() const;
    // WebSocket and event-stream clients of the channel.
    std::size_t webSocketClients(const std::string& channel) const;
    // Stops accepting and closes every connection.
    void close();

    struct Shared;

private:
    void accept();

    std::shared_ptr<Shared> shared_;
};

}  // namespace iplib::console
