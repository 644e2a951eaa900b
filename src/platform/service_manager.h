// Telling the service manager (systemd) how the library is doing, through its
// notification socket: ready once the terminal list is loaded and the links are being
// started, alive at half the watchdog interval the manager asked for, stopping when the
// shutdown begins. Without a notification socket (a start from a terminal window) every
// call does nothing.
#pragma once

#include "platform/event_loop.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace iplib {

class ServiceManager {
public:
    // One message to the manager ("READY=1", "WATCHDOG=1", "STOPPING=1", "STATUS=...").
    // False when there is no manager to tell or the message could not be sent.
    static bool notify(const std::string& message);
    // The watchdog interval the manager gave this process (WATCHDOG_USEC, for this pid),
    // or nothing when it watches none.
    static std::optional<std::chrono::microseconds> watchdogInterval();
};

// Sends "WATCHDOG=1" from the event thread at half the interval, so that a stuck event
// thread stops the messages and the manager restarts the process.
class ServiceWatchdog {
public:
    using Send = std::function<void()>;
    ServiceWatchdog(EventLoop& loop, std::chrono::microseconds interval, Send send);

    // Sends at once, then at every half interval (at least every millisecond).
    void start();
    static std::chrono::milliseconds periodFor(std::chrono::microseconds interval);

private:
    PeriodicTimer timer_;
    std::chrono::milliseconds period_;
    Send send_;
};

}  // namespace iplib
