/*
 * Keeps each slot's TCP link open through TerminalLinks and reacts to its events.
 * connectionTimerTick ages every slot's counter and hands one slot per tick, in turn, to
 * reconnectOrKeepAlive. The handlers from handlersFor send a link's connect, data, close and error
 * events to onConnected, ReceivePath, onClosedByPeer and onError. Those keep the slot's LinkState,
 * state text, ReceivePath and board resets in step. Status lines and connect macros go out only
 * through the hooks that setHooks installs.
 */
#include "terminal_link/connection_manager.h"

#include "core/text.h"
#include "terminal_link/frames.h"

namespace iplib {

ConnectionManager::ConnectionManager(TerminalRegistry& registry, Logs& logs, const Clock& clock, TerminalLinks& links,
                                     const ConnectionTiming& timing, const GeneralSettings& settings,
                                     ReceivePath& receive, ClockSync& clockSync, Dispatcher& dispatcher,
                                     BoardResets& boardResets)
    : registry_(registry), logs_(logs), clock_(clock), links_(links), timing_(timing), settings_(settings),
      receive_(receive), clockSync_(clockSync), dispatcher_(dispatcher), boardResets_(boardResets) {}

void ConnectionManager::connectionTimerTick() {
    const int count = static_cast<int>(registry_.count());
    // The slot count can shrink between ticks, so the pointer wraps to the first slot when it runs
    // past the end.
    if (pointer_ >= count) pointer_ = 0;
    // Every counter grows on each tick, but only the pointed slot is checked. With 5 slots, a slot
    // is visited every 5 ticks, so a reconnect delay of 3 lets every visit act.
    for (int s = 0; s < count; ++s) ++registry_.state(s).link.reconnectTicks;
    if (count > 0 && registry_.state(pointer_).link.reconnectTicks >= timing_.reconnectDelay()) {
        const int slot = pointer_;
        reconnectOrKeepAlive(slot);
        // The counter is reset only if the slot still exists after the handling.
        if (registry_.hasSlot(slot)) registry_.state(slot).link.reconnectTicks = 0;
    }
    ++pointer_;
}

void ConnectionManager::reconnectAll() {
    for (int s = 0; s < static_cast<int>(registry_.count()); ++s) reconnectOrKeepAlive(s);
}

void ConnectionManager::reconnectOrKeepAlive(int slot) {
    SlotState* found = registry_.find(slot);
    if (!found) return;
    SlotState& s = *found;
    if (s.link.state == LinkState::Connected) {
        // A connected slot only gets a keep-alive, whose frame differs for cellular slots.
        links_.send(slot, frames::keepAlive(registry_.isCellular(slot)));
        return;
    }
    // Internet slots are never dialled; they wait to be called in.
    if (registry_.isInternet(slot)) return;
    // A link that is open but not connected is an attempt that has not completed. It is closed,
    // the board is reset, and the attempt is counted as failed.
    if (links_.isOpen(slot)) {
        links_.close(slot);
        receive_.linkEnded(slot);
        boardResets_.sendReset(s.link.address);
        registry_.setStateText(slot, "TRY TO CLOSE");
        s.link.state = LinkState::Closing;
        boardResets_.countFailedReconnect(slot);
        return;
    }
    // Address from field 2, port from field 3; a port outside 1 to 65535 becomes 0.
    const auto port = text::numericValue(registry_.field(slot, 3));
    links_.open(slot, registry_.field(slot, 2), static_cast<std::uint16_t>(port > 0 && port < 65536 ? port : 0),
                handlersFor(slot));
    registry_.setStateText(slot, "TRY TO CONNECT");
    s.link.state = LinkState::Down;
}

TcpLink::Handlers ConnectionManager::handlersFor(int slot) {
    TcpLink::Handlers h;
    // Each handler captures the slot index, and the slot handlers check that the slot still exists
    // before acting.
    h.connected = [this, slot] { onConnected(slot); };
    h.data = [this, slot](std::string_view bytes) { receive_.onData(slot, bytes); };
    h.closedByPeer = [this, slot] { onClosedByPeer(slot); };
    h.error = [this, slot](const SocketError& e) { onError(slot, e); };
    return h;
}

void ConnectionManager::adoptAccepted(int slot, std::unique_ptr<TcpLink> link) {
    if (!registry_.hasSlot(slot)) return;
    links_.adopt(slot, std::move(link), handlersFor(slot));
    onConnected(slot);
}

bool ConnectionManager::cloudCallIn(int slot) const {
    return settings_.internetCloud && isCallInNumber(text::numericValue(registry_.field(slot, 1)));
}

void ConnectionManager::post(int slot, const std::string& message) {
    // Nothing is posted until setHooks has installed postStatus.
    if (hooks_.postStatus) hooks_.postStatus(text::fourDigits(text::numericValue(registry_.field(slot, 1))) + "," + message + frames::ETX);
}

void ConnectionManager::onConnected(int slot) {
    if (!registry_.hasSlot(slot)) return;
    logs_.error("CONNECT ", slot);
    // A new connection: nothing of the old one may be taken for this one's.
    links_.established(slot);
    receive_.linkEstablished(slot);
    if (dispatcher_.secondPatchOn()) dispatcher_.clearPatchPrompt(slot);
    // A successful connection clears the slot's count of failed reconnections.
    registry_.reconnectFailureCount(slot) = 0;
    SlotState& s = registry_.state(slot);
    s.link.state = LinkState::Connected;
    registry_.setStateText(slot, "IP CONNECTION OK");
    // Cellular links hold transmission for 2 seconds after connecting.
    if (registry_.isCellular(slot)) s.transmit.holdSeconds = 2;
    // A cloud call-in slot gets no clock commands, no connect macros and no "01-CONNECT" status.
    if (cloudCallIn(slot)) return;
    clockSync_.queueClockCommandsForSlot(slot, clock_.now());
    if (hooks_.sendConnectMacros) hooks_.sendConnectMacros(slot);
    post(slot, "01-CONNECT");
}

void ConnectionManager::onClosedByPeer(int slot) {
    if (!registry_.hasSlot(slot)) return;
    SlotState& s = registry_.state(slot);
    s.link.state = LinkState::Down;
    registry_.setStateText(slot, "CLOSE");
    links_.close(slot);
    receive_.linkEnded(slot);
    post(slot, "02-CLOSE");
    logs_.error("CLOSE IP", slot);
    // An Internet slot's call-in is released instead of being dialled again.
    if (registry_.isInternet(slot) && hooks_.releaseCallIn) hooks_.releaseCallIn(slot);
}

void ConnectionManager::onError(int slot, const SocketError& error) {
    if (!registry_.hasSlot(slot)) return;
    logs_.error("ERROR IP:" + error.description, slot);
    SlotState& s = registry_.state(slot);
    s.link.state = LinkState::Down;
    receive_.linkEnded(slot);
    registry_.setStateText(slot, error.description);
    logs_.showError(registry_.field(slot, 1) + "- " + error.description);
    if (registry_.isInternet(slot)) {
        if (hooks_.releaseCallIn) hooks_.releaseCallIn(slot);
    } else {
        links_.close(slot);
        boardResets_.sendReset(s.link.address);
        // A refused connection starts the slot's counter at 9 instead of its current value, so the
        // next attempt comes sooner.
        if (error.number == socket_errors::ConnectionRefused) s.link.reconnectTicks = 9;
        boardResets_.countFailedReconnect(slot);
    }
    post(slot, "03-ERR[" + std::to_string(error.number) + "]:" + error.description);
}

}  // namespace iplib
