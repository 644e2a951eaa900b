/*
 * Turns the environment's address and port strings into console settings, and runs the Console.
 * start() reads the token, builds request handling with every window module plus the health and
 * metrics callbacks, opens the server and starts two timers. The heartbeat measures how late each
 * beat fires, feeding health() and the lag metric. The push timer sends the live state to
 * WebSocket clients only when it changed. Link-file lines reach the feed channel through an
 * observer that the destructor removes.
 */
#include "console/console.h"

#include "console/live_feed.h"
#include "console/metrics.h"
#include "platform/secret_file.h"

#include <boost/asio/ip/address.hpp>
#include <boost/json.hpp>

#include <charconv>
#include <cstring>

namespace iplib::console {

std::optional<ConsoleSettings> consoleSettings(const char* address, const char* port, bool loopbackOnly,
                                               std::string* error) {
    ConsoleSettings settings;
    // A null or empty value keeps the default. from_chars must consume the whole text: "80a" stops
    // early, "-1" fails and "70000" exceeds 65535, so all three are refused, while "0" is
    // accepted.
    if (port && *port) {
        unsigned value = 0;
        const char* end = port + std::strlen(port);
        const auto [stop, ec] = std::from_chars(port, end, value);
        if (ec != std::errc() || stop != end || value > 65535) {
            if (error) *error = std::string("IPLIB_CONSOLE_PORT is not a port number (0 to 65535): ") + port;
            return std::nullopt;
        }
        settings.port = static_cast<std::uint16_t>(value);
    }
    if (address && *address) {
        boost::system::error_code ec;
        // Only numeric IPv4 or IPv6 addresses parse; a host name is refused. The stored form is
        // the parsed address's own text.
        const auto ip = boost::asio::ip::make_address(address, ec);
        if (ec) {
            if (error) *error = std::string("IPLIB_CONSOLE_ADDRESS is not a numeric address: ") + address;
            return std::nullopt;
        }
        if (loopbackOnly && !ip.is_loopback()) {
            if (error) *error = std::string("IPLIB_CONSOLE_ADDRESS outside loopback refused (IPLIB_LOOPBACK_ONLY): ") + address;
            return std::nullopt;
        }
        settings.address = ip.to_string();
    }
    return settings;
}

std::string consoleUrl(const std::string& address, std::uint16_t port, const std::string& token) {
    const bool v6 = address.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/?token=" + token;
}

Console::Console(EventLoop& loop, Library& library, const Clock& clock)
    : loop_(loop), library_(library), clock_(clock), windows_(library, clock), heartbeatTimer_(loop), pushTimer_(loop) {}

// The observer captures this, so it is cleared before the Console goes away.
Console::~Console() { library_.linkFiles().setLineWrittenObserver({}); }

bool Console::start(const ConsoleSettings& settings, std::string* error) {
    settings_ = settings;
    auto token = readOrCreateSecret(library_.configFolder() + TokenFileName, error);
    if (!token) return false;
    token_ = *token;
    // Request handling is made only after the token is known, since it is built with it.
    requests_ = std::make_unique<ConsoleRequests>(token_);
    for (ConsoleModule* window : windows_.all()) requests_->addModule(*window);
    requests_->setHealth([this] { return health(); });
    requests_->setMetrics([this] {
        return prometheusText(library_, {.eventLoopLagSeconds = static_cast<double>(lastLagMs_) / 1000.0,
                                         .consoleConnections = server_ ? server_->connections() : 0});
    });
    server_ = std::make_unique<ConsoleServer>(
        loop_.context(), settings.limits,
        [this](const ConsoleRequest& request) {
            ConsoleResponse response = requests_->handle(request);
            // Runs after every POST, whatever the response status, including refused ones.
            if (request.method == "POST" && afterAction_) afterAction_();
            return response;
        },
        [this](const std::string& text) { library_.logs().error(text, NO_TERMINAL_INDEX); },
        [this](const std::string& channel) {
            return channel == ConsoleRequests::LiveChannel ? liveMessage() : std::string();
        });
    if (!server_->listen(settings.address, settings.port, error)) return false;
    // Read back from the server so that port 0 becomes the port actually taken, which url() then
    // reports.
    settings_.port = server_->port();
    library_.linkFiles().setLineWrittenObserver([this](LinkFileId id, const std::string& line) { feed(id, line); });
    // Set before the first beat so the first lag is measured from start, not from zero.
    lastBeatMs_ = clock_.steadyMilliseconds();
    heartbeatTimer_.start(std::chrono::milliseconds(HeartbeatMs), [this] { heartbeat(); });
    pushTimer_.start(std::chrono::milliseconds(PushMs), [this] { push(); });
    return true;
}

std::string Console::url() const { return consoleUrl(settings_.address, settings_.port, token_); }

void Console::heartbeat() {
    const std::int64_t now = clock_.steadyMilliseconds();
    // The lag is the lateness beyond the period: beats at 1000 and 1350 ms give 1350 - 1000 - 100
    // = 250 ms; an early beat counts as 0.
    lastLagMs_ = std::max<std::int64_t>(0, now - lastBeatMs_ - HeartbeatMs);
    lastBeatMs_ = now;
}

// A request that waited through a stall of a second or more is answered 503, whether it
// is handled before or after the heartbeat that saw the stall.
EventThreadHealth Console::health() const {
    // sinceBeat covers a stall still going on with no beat yet: a last beat 1200 ms ago gives
    // 1100, at least StuckMs, so turning is false.
    const std::int64_t sinceBeat = clock_.steadyMilliseconds() - lastBeatMs_ - HeartbeatMs;
    const std::int64_t stuck = std::max(sinceBeat, lastLagMs_);
    return {.turning = stuck < StuckMs, .stuckMs = std::max<std::int64_t>(0, stuck)};
}

// Encoded once for every watcher, and only when one is there: the terminals' path pays a
// function call otherwise.
void Console::feed(LinkFileId id, const std::string& line) {
    if (!server_ || server_->webSocketClients(ConsoleRequests::FeedChannel) == 0) return;
    server_->broadcast(ConsoleRequests::FeedChannel,
                       feedMessage(id == LinkFileId::Packets ? "packet" : "message", line, feedText_));
}

std::string Console::liveMessage() {
    boost::json::object windows;
    for (ConsoleModule* module : requests_->modules()) {
        boost::json::value state = module->liveState();
        // A module whose live state is null is left out of the message.
        if (!state.is_null()) windows[module->name()] = std::move(state);
    }
    return boost::json::serialize(boost::json::object{{"type", "state"}, {"windows", std::move(windows)}});
}

// Only when a page is open, and only what changed: the state is built and compared, and
// sent when it differs from the last one sent.
void Console::push() {
    if (!server_ || server_->webSocketClients(ConsoleRequests::LiveChannel) == 0) {
        // Forgetting the last message means that once a page connects again, the next state is
        // sent even if it did not change.
        lastPushed_.clear();
        return;
    }
    std::string message = liveMessage();
    if (message == lastPushed_) return;
    server_->broadcast(ConsoleRequests::LiveChannel, message);
    lastPushed_ = std::move(message);
}

}  // namespace iplib::console
