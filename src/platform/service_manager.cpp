/*
 * Wraps the systemd notification calls and sends watchdog messages from a PeriodicTimer on the
 * event loop. Nothing is sent until start() is called.
 */
#include "platform/service_manager.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace iplib {

bool ServiceManager::notify(const std::string& message) { return sd_notify(0, message.c_str()) > 0; }

std::optional<std::chrono::microseconds> ServiceManager::watchdogInterval() {
    std::uint64_t usec = 0;
    // A zero interval counts as no watchdog.
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
    return std::chrono::microseconds(usec);
}

ServiceWatchdog::ServiceWatchdog(EventLoop& loop, std::chrono::microseconds interval, Send send)
    : timer_(loop), period_(periodFor(interval)), send_(std::move(send)) {}

std::chrono::milliseconds ServiceWatchdog::periodFor(std::chrono::microseconds interval) {
    // Truncates to whole milliseconds: 30 s gives 15000 ms; 1500 µs halves to 750 µs, which
    // truncates to 0 and becomes 1 ms.
    return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(interval / 2));
}

void ServiceWatchdog::start() {
    send_();
    timer_.start(period_, [this] { send_(); });
}

}  // namespace iplib
