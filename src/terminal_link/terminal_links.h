// The one way the library's logic reaches the terminals' TCP links. Every module that
// opens, closes or writes to a terminal's link goes through here, so that:
//  - each link has a serial that changes whenever it is established or ends, and bytes
//    meant for one connection never go out on a later one (nor to another terminal that
//    has moved into the slot after a reload);
//  - a write refused because the socket's send queue is full leaves an error-log line
//    naming the terminal and the bytes (a write to a link that is not connected fails
//    quietly: the terminal is down and the link's own events say so).
#pragma once

#include "core/logs.h"
#include "core/terminal_registry.h"
#include "platform/network.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace iplib {

class TerminalLinks {
public:
    enum class SendResult { Sent, NotConnected, QueueFull, StaleLink };

    TerminalLinks(TerminalRegistry& registry, Logs& logs, Network& network);

    // Opens a new link object for the slot (the old one, if any, is closed and released)
    // and starts a connection to address:port. Events reach the handlers.
    void open(int slot, const std::string& address, std::uint16_t port, TcpLink::Handlers handlers);
    // Takes a link accepted by a listener onto the slot (the old one is closed).
    void adopt(int slot, std::unique_ptr<TcpLink> link, TcpLink::Handlers handlers);
    // The link of the slot has become usable: a new connection begins.
    void established(int slot);
    // Closes the slot's link (if any); no event follows.
    void close(int slot);
    void closeAll();

    // Writes to the slot's current link at once.
    SendResult send(int slot, std::string_view bytes);
    // Writes only when the link is still the connection that had `serial`.
    SendResult sendOn(int slot, std::uint64_t serial, std::string_view bytes);

    // The serial of the slot's current connection (0 for no slot).
    std::uint64_t serial(int slot) const;
    // Whether the slot has a link object that is not closed.
    bool isOpen(int slot) const;
    // Address of the far end while the link is open, else "".
    std::string remoteAddress(int slot) const;

private:
    void renew(SlotLink& link) { link.serial = ++lastSerial_; }

    TerminalRegistry& registry_;
    Logs& logs_;
    Network& network_;
    std::uint64_t lastSerial_ = 0;
};

}  // namespace iplib
