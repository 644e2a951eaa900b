/*
 * Turns one parsed request into one response. It first checks the target's size and shape and the
 * method, and answers the health check without a token. Every other request must carry the token
 * and a matching origin before it is routed by path: to the live channels, the event stream, the
 * module API, metrics, window fragments or the compiled assets. Helpers in the anonymous namespace
 * parse cookies, query strings and path segments, and compare secrets. handleApi offers each call
 * to the modules in the order they were added and returns the first answer given.
 */
#include "console/console_requests.h"

#include "console/console_assets.h"

#include <boost/json.hpp>

namespace iplib::console {
namespace {

// Gives the value of one hex digit in either case, or -1, which percentDecoded takes as "not an
// escape".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes and '+' as a form query does; a '%' not followed by two hex digits is kept
// as written, so "50%" stays "50%" and "a+b%20c" gives "a b c".
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Compares in a time that does not depend on where the texts differ.
bool sameSecret(std::string_view a, std::string_view b) {
    // An empty text never matches, so an absent cookie, header or parameter can't pass; with equal
    // lengths every byte pair is XORed in, so the loop always runs to the end.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Returns the raw, undecoded value of the first cookie with exactly this name, or empty if there
// is none. Pairs split on ';' and lose their leading spaces, so "a=1; iplib_console=xyz" gives
// "xyz" for the name "iplib_console".
std::string cookieValue(std::string_view cookies, std::string_view name) {
    std::size_t from = 0;
    while (from < cookies.size()) {
        std::size_t end = cookies.find(';', from);
        if (end == std::string_view::npos) end = cookies.size();
        std::string_view pair = cookies.substr(from, end - from);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        from = end + 1;
    }
    return {};
}

// Splits on '/', skips empty segments and decodes each one: "terminals//3/" gives {"terminals",
// "3"}, and "" gives none.
std::vector<std::string> pathSegments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t end = path.find('/', from);
        if (end == std::string_view::npos) end = path.size();
        if (end > from) segments.push_back(percentDecoded(path.substr(from, end - from)));
        from = end + 1;
    }
    return segments;
}

}  // namespace

// With no '?', find gives npos and substr keeps the whole target.
std::string targetPath(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// Scans the '&'-separated pairs for the first whose name matches exactly and decodes only its
// value. For "/?a=1&token=x%20y", the name "token" gives "x y"; a bare "token" with no '=' gives
// an empty string.
std::string queryParameter(std::string_view target, std::string_view name) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = target.substr(question + 1);
    std::size_t from = 0;
    while (from <= query.size()) {
        std::size_t end = query.find('&', from);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(from, end - from);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return percentDecoded(pair.substr(name.size() + 1));
        from = end + 1;
    }
    return {};
}

ConsoleRequests::ConsoleRequests(std::string token) : token_(std::move(token)) {}

bool ConsoleRequests::authorised(const ConsoleRequest& request) const {
    // The three carriers are tried in turn, cookie first; any one holding the token is enough.
    if (sameSecret(cookieValue(request.header("Cookie"), CookieName), token_)) return true;
    const std::string authorization = request.header("Authorization");
    // The scheme must be written exactly so, with one space, and case counts.
    constexpr std::string_view Bearer = "Bearer ";
    if (authorization.size() > Bearer.size() && authorization.compare(0, Bearer.size(), Bearer) == 0 &&
        sameSecret(std::string_view(authorization).substr(Bearer.size()), token_))
        return true;
    return sameSecret(queryParameter(request.target, "token"), token_);
}

bool ConsoleRequests::sameOrigin(const ConsoleRequest& request) const {
    const std::string origin = request.header("Origin");
    if (origin.empty()) return !request.webSocketUpgrade;  // browsers always name it on an upgrade
    return origin == "http://" + request.header("Host");
}

ConsoleResponse ConsoleRequests::handle(const ConsoleRequest& request) {
    // These checks come before the token check, so a bad target or method gets the same answer
    // whoever sends it.
    if (request.target.size() > MaxTargetBytes) return ConsoleResponse::error(414, "address too long");
    if (request.target.empty() || request.target.front() != '/') return ConsoleResponse::error(400, "bad address");
    const std::string path = targetPath(request.target);
    if (request.method != "GET" && request.method != "POST" && request.method != "HEAD")
        return ConsoleResponse::error(405, "method not allowed");
    // Comes before the token check so monitors need no token; with no health function set, the
    // default EventThreadHealth counts as turning and the answer is 200.
    if (path == "/healthz") {
        const EventThreadHealth health = health_ ? health_() : EventThreadHealth{};
        if (health.turning) return ConsoleResponse::text(200, "ok\n");
        return ConsoleResponse::text(503, "event thread stuck for " + std::to_string(health.stuckMs) + " ms\n");
    }
    if (!authorised(request)) {
        auto refused = ConsoleResponse::text(401, "Unauthorised: open the address with the token that the "
                                                  "library printed at start.\n");
        refused.headers.emplace_back("WWW-Authenticate", "Bearer");
        return refused;
    }
    if (!sameOrigin(request)) return ConsoleResponse::error(403, "foreign origin refused");
    ConsoleResponse response = handleAuthorised(request, path);
    // Any response, the 303 below included, sets the cookie when the address carried a valid
    // token, so the redirected page and its later requests authenticate by cookie.
    if (sameSecret(queryParameter(request.target, "token"), token_))
        response.headers.emplace_back("Set-Cookie",
                                      std::string(CookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    return response;
}

ConsoleResponse ConsoleRequests::handleAuthorised(const ConsoleRequest& request, const std::string& path) {
    // Both WebSocket paths take only upgrades and differ only in the channel name the server
    // subscribes the socket to.
    if (path == "/ws" || path == "/feed") {
        if (!request.webSocketUpgrade) return ConsoleResponse::error(426, "WebSocket upgrade required");
        ConsoleResponse accepted;
        accepted.status = 101;
        accepted.acceptWebSocket = true;
        accepted.webSocketChannel = path == "/ws" ? LiveChannel : FeedChannel;
        return accepted;
    }
    // Any other upgrade is refused here, so only /ws and /feed become WebSockets.
    if (request.webSocketUpgrade) return ConsoleResponse::error(404, "no WebSocket here");
    // The event stream is a GET answered here without a body; the server sees eventStream and
    // keeps the connection open on the feed channel.
    if (path == "/events" && request.method == "GET") {
        ConsoleResponse stream;
        stream.eventStream = true;
        stream.webSocketChannel = FeedChannel;
        return stream;
    }
    // API calls take any allowed method; past this point a POST has nowhere to go.
    if (path.rfind("/api/", 0) == 0) return handleApi(request, path);
    if (request.method == "POST") return ConsoleResponse::error(405, "method not allowed");
    // A page opened with the token in its address goes on without it (the cookie carries it).
    if (!queryParameter(request.target, "token").empty() && path == "/") {
        ConsoleResponse moved;
        moved.status = 303;
        moved.headers.emplace_back("Location", path);
        return moved;
    }
    if (path == "/metrics") {
        ConsoleResponse metrics = ConsoleResponse::text(200, metrics_ ? metrics_() : std::string());
        metrics.contentType = "text/plain; version=0.0.4; charset=utf-8";
        return metrics;
    }
    constexpr std::string_view WindowsPrefix = "/windows/";
    // At least one character must sit between the prefix and ".js", so "/windows/.js" is no
    // fragment. A name that no module has falls through to the assets and then to 404.
    if (path.rfind(WindowsPrefix, 0) == 0 && path.size() > WindowsPrefix.size() + 3 &&
        path.compare(path.size() - 3, 3, ".js") == 0) {
        const std::string name = path.substr(WindowsPrefix.size(), path.size() - WindowsPrefix.size() - 3);
        for (ConsoleModule* module : modules_)
            if (module->name() == name) {
                ConsoleResponse fragment = ConsoleResponse::text(200, module->fragment());
                fragment.contentType = "text/javascript; charset=utf-8";
                return fragment;
            }
    }
    if (const Asset* asset = findAsset(path)) {
        ConsoleResponse page = ConsoleResponse::text(200, std::string(asset->body));
        page.contentType = std::string(asset->contentType);
        // no-store makes the browser fetch the asset again on each load rather than reuse a stored
        // copy.
        page.headers.emplace_back("Cache-Control", "no-store");
        return page;
    }
    return ConsoleResponse::error(404, "not found");
}

ConsoleResponse ConsoleRequests::handleApi(const ConsoleRequest& request, const std::string& path) {
    // substr(5) drops "/api/", so "/api/terminals/3" gives {"terminals", "3"}.
    ApiCall call{request.method, pathSegments(std::string_view(path).substr(5)), nullptr};
    // A bare /api/ or /api/windows lists the module names. This check comes before the modules, so
    // no module can answer "windows" alone.
    if (call.path.empty() || (call.path.size() == 1 && call.path[0] == "windows")) {
        boost::json::array names;
        for (const ConsoleModule* module : modules_) names.emplace_back(module->name());
        return ConsoleResponse::json(200, boost::json::serialize(boost::json::object{{"windows", names}}));
    }
    boost::json::value body;
    if (request.method == "POST") {
        boost::system::error_code ec;
        boost::json::parse_options options;
        // Limits nesting to 16 levels; a deeper body fails to parse and gets 400.
        options.max_depth = 16;
        body = boost::json::parse(request.body, ec, {}, options);
        if (ec) return ConsoleResponse::error(400, "malformed JSON: " + ec.message());
        if (!body.is_object()) return ConsoleResponse::error(400, "the body must be a JSON object");
        // body lives on this frame, so the pointer stays valid only during the module calls below.
        call.body = &body;
    }
    // call.path[0] exists because the empty case returned above. Modules are asked in the order
    // added, and one returning nullopt passes the call on; if none answers, the call gets 404.
    for (ConsoleModule* module : modules_)
        for (const std::string& root : module->apiRoots())
            if (root == call.path[0])
                if (auto answer = module->handle(call)) return *answer;
    return ConsoleResponse::error(404, "not found");
}

}  // namespace iplib::console
