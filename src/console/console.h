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
#include "console/device_list_window.h"
#include "console/error_list_window.h"
#include "console/general_settings_window.h"
#include "console/bells_window.h"
#include "console/packet_replace_window.h"
#include "console/validation_window.h"
#include "console/http_exchange.h"
#include "console/link_files_window.h"
#include "console/macros_window.h"
#include "console/main_window.h"
#include "console/operator_events.h"
#include "console/terminal_editor_window.h"
#include "console/terminal_actions_window.h"
#include "console/ttl_window.h"
#include "console/translator_window.h"
#include "console/test_window.h"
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
    MainWindow mainWindow_;
    OperatorEvents operatorEvents_;
    // The terminal editor's window.
    TerminalEditorWindow editorWindow_{library_};
    // The main window's operator actions, the outputs test, the two list windows and the
    // general settings.
    TerminalActionsWindow terminalActionsWindow_{library_};
    TtlWindow ttlWindow_{library_.ttlOutputs(), clock_};
    DeviceListWindow deviceListWindow_{library_.registry()};
    ErrorListWindow errorListWindow_{library_.logs()};
    GeneralSettingsWindow generalSettingsWindow_{library_};
    // The automation windows: bells, card validation, packet search and replace.
    BellsWindow bellsWindow_{library_, clock_};
    ValidationWindow validationWindow_{library_};
    PacketReplaceWindow packetReplaceWindow_{library_};
    // The link files, translator and macros windows.
    LinkFilesWindow linkFilesWindow_;
    TranslatorWindow translatorWindow_;
    MacrosWindow macrosWindow_;
    // The test window.
    TestWindow testWindow_{library_};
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
