/*
 * Builds the Prometheus text exposition from the library and the console figures. One pass over
 * the terminal slots counts them per link state and sums their command queues. Then each metric
 * family gets its HELP and TYPE lines, followed by its samples. The other figures are read
 * directly from the library's delivery, spool, status-message and log objects.
 */
#include "console/metrics.h"

#include "console/main_window.h"

#include <array>
#include <sstream>

namespace iplib::console {
namespace {

// Writes the two header lines that precede a family's samples. name and help are written
// unescaped, so callers pass plain identifiers and single-line text.
void family(std::ostringstream& out, const char* name, const char* type, const char* help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

std::string prometheusText(Library& library, const ConsoleFigures& console) {
    TerminalRegistry& registry = library.registry();
    // Indexed by each LinkState's integer value. at() throws if a state's value is 5 or more, and
    // only the four listed states are printed below.
    std::array<std::size_t, 5> byState{};
    std::size_t commandsWaiting = 0;
    for (int slot = 0; static_cast<std::size_t>(slot) < registry.count(); ++slot) {
        const SlotState& state = registry.state(slot);
        ++byState.at(static_cast<std::size_t>(state.link.state));
        commandsWaiting += state.transmit.queue.size();
    }
    std::ostringstream out;
    family(out, "iplib_links", "gauge", "Terminal slots by link state.");
    // Each of the four states gets a sample even at zero, e.g. iplib_links{state="down"} 0, using
    // the same names as the API.
    for (const LinkState state : {LinkState::Loaded, LinkState::Connected, LinkState::Closing, LinkState::Down})
        out << "iplib_links{state=\"" << MainWindow::stateName(state) << "\"} "
            << byState[static_cast<std::size_t>(state)] << '\n';
    family(out, "iplib_packets_delivered_total", "counter", "Packets delivered towards the packet file since the start.");
    out << "iplib_packets_delivered_total " << library.packetDelivery().deliveredCount() << '\n';
    family(out, "iplib_spool_depth", "gauge", "Packets waiting in the spool for the packet file.");
    out << "iplib_spool_depth " << library.spool().pending() << '\n';
    family(out, "iplib_command_queue_depth", "gauge", "Commands waiting, in the terminals' queues and the broadcast queue.");
    out << "iplib_command_queue_depth{queue=\"terminals\"} " << commandsWaiting << '\n';
    out << "iplib_command_queue_depth{queue=\"broadcast\"} " << registry.broadcastQueue().size() << '\n';
    family(out, "iplib_status_messages_waiting", "gauge", "Status messages waiting for the message file.");
    out << "iplib_status_messages_waiting " << library.statusMessages().waiting() << '\n';
    family(out, "iplib_errors_logged_total", "counter", "Error-log lines since the start.");
    out << "iplib_errors_logged_total " << library.logs().errorsLogged() << '\n';
    family(out, "iplib_event_loop_lag_seconds", "gauge", "How late the event thread's latest heartbeat ran.");
    out << "iplib_event_loop_lag_seconds " << console.eventLoopLagSeconds << '\n';
    family(out, "iplib_console_connections", "gauge", "Open console connections (HTTP and WebSocket).");
    out << "iplib_console_connections " << console.consoleConnections << '\n';
    return out.str();
}

}  // namespace iplib::console
