/*
 * Builds the bells, card validation and packet replace parts from the library's shared services.
 * The library then calls plugInto to install their inbound hooks, loadLists once at start-up, and
 * reloadListsWhenDue on later ticks.
 */
#include "automation/automation.h"

namespace iplib {

Automation::Automation(Dispatcher& dispatcher, Logs& logs, Operator& op, FileSystem& files, const DrivePaths& paths,
                       const Clock& clock, const PauseSettings& pause, const std::string& configFolder)
    : configFolder_(configFolder),
      bells_(dispatcher, logs, op, files, clock, pause, configFolder),
      cardValidation_(files, paths, clock, logs, dispatcher),
      packetReplace_(files, clock, logs) {}

void Automation::plugInto(InboundHandling& inbound) {
    InboundHandling::Reactions& reactions = inbound.reactions();
    reactions.pauseTerminal = [this] { return bells_.pauseTerminal(); };
    reactions.bellsPause = [this] { bells_.startPause(); };
    // The terminal index passed first is ignored; only the packet text is validated.
    reactions.cardValidation = [this](int, const std::string& packet) { cardValidation_.validate(packet); };
    inbound.transforms().searchReplace = [this](std::string& line) { packetReplace_.apply(line); };
}

void Automation::loadLists() {
    // Each list is given the folder's current value before it loads, since the folder is only
    // settled during start-up.
    cardValidation_.setConfigFolder(configFolder_);
    packetReplace_.setConfigFolder(configFolder_);
    cardValidation_.load();
    packetReplace_.load();
}

void Automation::reloadListsWhenDue() {
    cardValidation_.tick();
    packetReplace_.tick();
}

}  // namespace iplib
