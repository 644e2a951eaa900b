// One HTTP request and its response as the console's request handling sees them: plain
// values, so the handling is tested without sockets (requests in, responses out) and the
// socket side only parses and writes them.
#pragma once

#include "core/limits.h"
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iplib::console {

struct ConsoleLimits {
    std::size_t maxBodyBytes = limits::ConsoleBodyBytes;
    std::size_t maxHeaderBytes = limits::ConsoleHeaderBytes;  // request line and headers together
    std::size_t maxHeaders = limits::ConsoleHeaders;
    std::size_t maxConnections = limits::ConsoleConnections;  // HTTP and WebSocket together; more are refused
    int idleSeconds = limits::ConsoleIdleSeconds;             // an HTTP connection idle this long is closed
    std::size_t maxWebSocketMessageBytes = limits::ConsoleClientMessageBytes;    // what a client may send
    std::size_t maxWebSocketQueuedBytes = limits::ConsoleQueuedBytesPerClient;  // updates waiting for one slow client
};

struct ConsoleRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query, as received
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool webSocketUpgrade = false;

    // The value of the first header of that name (names compared without case); empty when absent.
    std::string header(std::string_view name) const;
};

struct ConsoleResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beside the content type
    bool acceptWebSocket = false;  // an upgrade request that may go on
    bool eventStream = false;      // the response stays open as a Server-Sent Events stream
    std::string webSocketChannel;  // which broadcasts the accepted socket or stream gets

    static ConsoleResponse text(int status, std::string body);
    static ConsoleResponse json(int status, std::string body);
    // {"error": message}
    static ConsoleResponse error(int status, std::string_view message);
};

}  // namespace iplib::console
