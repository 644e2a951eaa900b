// The operator's console: a web page and a JSON API served by the library itself, on the
// event thread. This front object owns the console's parts: the token, the request
// handling with its windows, the sockets, the event thread's heartbeat (for /healthz and
// the lag figure), the live push of every window's state to the open pages, and the live
// feed of the lines written to the link files.
//
// Settings (environment):
//   IPLIB_CONSOLE_PORT     the TCP port, default 8024; 0 takes any free port (tests)
//   IPLIB_CONSOLE_ADDRESS  the address listened on, default 127.0.0.1; another address
//                          only when the site names one (never outside 127.0.0.0/8 while
//                          IPLIB_LOOPBACK_ONLY is on)
// The token is kept in CONSOLE_TOKEN.TXT in the configuration folder (mode 0600), made on
// the first start and kept across restarts.
#pragma once

#include "app/library.h"
#include "console/console_requests.h"
#include "console/console_server.h"
#include "console/console_windows.h"
#include "console/display_text.h"
#include "console/http_exchange.h"
#include "platform/event_loop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace iplib::console {

inline constexpr std::uint16_t DefaultConsolePort = 8024;
inline constexpr const char* TokenFileName = "CONSOLE_TOKEN.TXT";

struct ConsoleSettings {
    std::string address = "127.0.0.1";
    std::uint16_t port = DefaultConsolePort;
    ConsoleLimits limits;
};

// The settings from the two variables' values (null: not set); nullopt with the reason in
// *error when a value is refused (the console then does not start).
std::optional<ConsoleSettings> consoleSettings(const char* address, const char* port, bool loopbackOnly,
                                               std::string* error);

// The address a person opens: "http://127.0.0.1:8024/?token=...".
std::string consoleUrl(const std::string& address, std::uint16_t port, const std::string& token);

class Console {
public:
    static constexpr int HeartbeatMs = 100;
    static constexpr int PushMs = 100;
    static constexpr std::int64_t StuckMs = 1000;

    Console(EventLoop& loop, Library& library, const Clock& clock);
    ~Console();

    // Reads or makes the token, listens and starts the heartbeat and the live push.
    bool start(const ConsoleSettings& settings, std::string* error);
    std::string url() const;
    ConsoleRequests& requests() { return *requests_; }

    // Called after every operator action (a POST) the console handled: an action may set
    // a deadline the program must wake for (a repeating test, the TTL chaser, a bell).
    void setAfterAction(std::function<void()> afterAction) { afterAction_ = std::move(afterAction); }

    // The live state of every window, as pushed: {"type":"state","windows":{...}}.
    std::string liveMessage();

private:
    void feed(LinkFileId id, const std::string& line);
    void heartbeat();
    void push();
    EventThreadHealth health() const;

    EventLoop& loop_;
    Library& library_;
    const Clock& clock_;
    ConsoleSettings settings_;
    std::string token_;
    ConsoleWindows windows_;
    DisplayText feedText_;
    std::unique_ptr<ConsoleRequests> requests_;
    std::unique_ptr<ConsoleServer> server_;
    PeriodicTimer heartbeatTimer_;
    PeriodicTimer pushTimer_;
    std::int64_t lastBeatMs_ = 0;
    std::int64_t lastLagMs_ = 0;
    std::string lastPushed_;
    std::function<void()> afterAction_;
};

}  // namespace iplib::console
