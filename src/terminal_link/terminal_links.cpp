/*
 * Carries out the link operations on the registry's slot states. Each open, adoption,
 * establishment or close gives the slot's link a fresh serial from one counter. sendOn compares
 * that serial before it writes. A send result tells the caller whether the bytes left, the link
 * was not connected, the socket queue refused them, or the connection had changed.
 */
#include "terminal_link/terminal_links.h"

#include "core/text.h"

namespace iplib {

TerminalLinks::TerminalLinks(TerminalRegistry& registry, Logs& logs, Network& network)
    : registry_(registry), logs_(logs), network_(network) {}

void TerminalLinks::open(int slot, const std::string& address, std::uint16_t port, TcpLink::Handlers handlers) {
    SlotState* s = registry_.find(slot);
    if (!s) return;
    if (s->link.socket) s->link.socket->close();
    // A fresh link object per attempt: the old one has delivered its last event.
    s->link.socket = network_.makeTcpLink();
    // A new serial here makes every entry queued for the earlier connection stale, so sendOn
    // refuses it.
    renew(s->link);
    s->link.address = address;
    s->link.socket->setHandlers(std::move(handlers));
    s->link.socket->connect(address, port);
}

void TerminalLinks::adopt(int slot, std::unique_ptr<TcpLink> link, TcpLink::Handlers handlers) {
    SlotState* s = registry_.find(slot);
    if (!s || !link) return;
    if (s->link.socket) s->link.socket->close();
    s->link.socket = std::move(link);
    renew(s->link);
    // No address was given for an accepted link, so it is read from the socket itself.
    s->link.address = s->link.socket->remoteAddress();
    s->link.socket->setHandlers(std::move(handlers));
}

void TerminalLinks::established(int slot) {
    if (SlotState* s = registry_.find(slot)) renew(s->link);
}

void TerminalLinks::close(int slot) {
    SlotState* s = registry_.find(slot);
    if (!s || !s->link.socket) return;
    s->link.socket->close();
    renew(s->link);
}

void TerminalLinks::closeAll() {
    for (std::size_t slot = 0; slot < registry_.count(); ++slot) {
        auto& socket = registry_.state(static_cast<int>(slot)).link.socket;
        // Sockets that are already closed are skipped, so closeAll renews the serials only of
        // links that were still open.
        if (socket && socket->state() != SocketState::Closed) close(static_cast<int>(slot));
    }
}

TerminalLinks::SendResult TerminalLinks::send(int slot, std::string_view bytes) {
    const SlotState* s = registry_.find(slot);
    if (!s || !s->link.socket || s->link.socket->state() != SocketState::Connected) return SendResult::NotConnected;
    if (s->link.socket->send(bytes)) return SendResult::Sent;
    logs_.error("FRAME REFUSED, SOCKET SEND QUEUE FULL: " + text::encodeEscapes(std::string(bytes)), slot);
    return SendResult::QueueFull;
}

TerminalLinks::SendResult TerminalLinks::sendOn(int slot, std::uint64_t linkSerial, std::string_view bytes) {
    // A slot that has vanished reports 0, and renew never hands out 0 (the counter starts at 1),
    // so an entry queued for a real connection gets StaleLink.
    if (serial(slot) != linkSerial) return SendResult::StaleLink;
    return send(slot, bytes);
}

std::uint64_t TerminalLinks::serial(int slot) const {
    const SlotState* s = registry_.hasSlot(slot) ? &registry_.state(slot) : nullptr;
    return s ? s->link.serial : 0;
}

bool TerminalLinks::isOpen(int slot) const {
    if (!registry_.hasSlot(slot)) return false;
    const auto& socket = registry_.state(slot).link.socket;
    return socket && socket->state() != SocketState::Closed;
}

std::string TerminalLinks::remoteAddress(int slot) const {
    if (!registry_.hasSlot(slot)) return {};
    const auto& socket = registry_.state(slot).link.socket;
    return socket ? socket->remoteAddress() : std::string();
}

}  // namespace iplib
