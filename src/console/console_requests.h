// The console's request handling, without sockets: a request in, a response out.
//
//  - "/healthz" needs no token: 200 while the event thread turns, 503 when it was stuck
//    for a second or more (see EventThreadHealth).
//  - Every other request carries the console token: the cookie "iplib_console", a header
//    "Authorization: Bearer <token>" (scripts), or "?token=<token>" in the address, which
//    sets the cookie (HttpOnly, SameSite=Strict) and, for a page, sends the browser on to
//    the same address without the token. Anything else gets 401.
//  - A request naming an Origin other than its own Host is refused (403): a WebSocket
//    upgrade or a POST from another site's page never reaches the library.
//  - "/" and its scripts and styles are compiled into the program; "/windows/<name>.js" is
//    a window's fragment; "/api/..." goes to the window modules; "/metrics" is Prometheus
//    text; "/ws" is the WebSocket of the windows' live state, "/feed" the one of the live
//    feed (see live_feed.h), and "/events" the feed's Server-Sent Events twin.
//  - Bodies of POST are JSON objects (malformed JSON, invalid UTF-8 or another value: 400).
#pragma once

#include "console/console_module.h"
#include "console/http_exchange.h"

#include <functional>
#include <string>
#include <vector>

namespace iplib::console {

struct EventThreadHealth {
    bool turning = true;
    std::int64_t stuckMs = 0;  // the longest recent stall of the event thread
};

class ConsoleRequests {
public:
    static constexpr const char* CookieName = "iplib_console";
    static constexpr std::size_t MaxTargetBytes = 4096;
    static constexpr const char* LiveChannel = "live";
    static constexpr const char* FeedChannel = "feed";

    explicit ConsoleRequests(std::string token);

    // Modules answer in the order added; their names are their API paths.
    void addModule(ConsoleModule& module) { modules_.push_back(&module); }
    const std::vector<ConsoleModule*>& modules() const { return modules_; }
    void setHealth(std::function<EventThreadHealth()> health) { health_ = std::move(health); }
    void setMetrics(std::function<std::string()> metrics) { metrics_ = std::move(metrics); }

    ConsoleResponse handle(const ConsoleRequest& request);

    // Whether the request carries the token (cookie, bearer header or address).
    bool authorised(const ConsoleRequest& request) const;

private:
    ConsoleResponse handleAuthorised(const ConsoleRequest& request, const std::string& path);
    ConsoleResponse handleApi(const ConsoleRequest& request, const std::string& path);
    bool sameOrigin(const ConsoleRequest& request) const;

    std::string token_;
    std::vector<ConsoleModule*> modules_;
    std::function<EventThreadHealth()> health_;
    std::function<std::string()> metrics_;
};

// The path of a target ("/a/b?x=1" gives "/a/b") and one query parameter, percent-decoded.
std::string targetPath(std::string_view target);
std::string queryParameter(std::string_view target, std::string_view name);

}  // namespace iplib::console
