/*
 * Sends board reset datagrams through the UDP endpoint given to setSender, and counts failed
 * reconnects per slot in the registry so that enough failures trigger a burst of resets.
 */
#include "network/board_reset.h"

namespace iplib {

BoardResets::BoardResets(TerminalRegistry& registry, Logs& logs) : registry_(registry), logs_(logs) {}

std::string BoardResets::datagram(const std::string& address) { return std::string("\xFE\xFF\x06", 3) + address; }

void BoardResets::sendReset(const std::string& address) {
    // Counted even when no sender or no address lets the datagram go out.
    ++sent_;
    if (sender_ && !address.empty()) sender_->sendTo(datagram(address), address, boardPort_);
}

void BoardResets::broadcast(const std::string& datagram) {
    if (sender_) sender_->sendTo(datagram, BroadcastAddress, boardPort_);
}

void BoardResets::countFailedReconnect(int slot) {
    int& count = registry_.reconnectFailureCount(slot);
    // On the 15th failure the count reaches 15, five resets go out, and the count starts again at
    // 0.
    if (++count < FailuresBeforeReset) return;
    const std::string address = registry_.state(slot).link.address;
    for (int i = 0; i < 5; ++i) sendReset(address);
    count = 0;
    logs_.error("Reset by UDP TCP ONLY: " + address, slot);
}

}  // namespace iplib
