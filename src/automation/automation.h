// The automation subsystem's front object: the bells schedule, the card validation list
// and the packet search-and-replace list, owned and plugged into the rest of the library
// here, so that the library only hands over what they use.
//  - the bells are checked at every main-cycle tick and ring through the dispatcher; a "+"
//    keyed on the pause terminal starts their break (an inbound reaction);
//  - every packet is validated against the card list (an inbound reaction);
//  - every packet's first value passes the search-and-replace list before it is written
//    (a packet transform);
//  - both lists are read at start-up and again on their reload periods.
#pragma once

#include "automation/bells.h"
#include "automation/packet_replace_list.h"
#include "automation/validation_list.h"
#include "core/logs.h"
#include "core/operator.h"
#include "core/settings.h"
#include "exchange/dispatcher.h"
#include "exchange/inbound.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <cstdint>
#include <string>

namespace iplib {

class Automation {
public:
    // configFolder is read whenever a file is used (it is settled during start-up).
    Automation(Dispatcher& dispatcher, Logs& logs, Operator& op, FileSystem& files, const DrivePaths& paths,
               const Clock& clock, const PauseSettings& pause, const std::string& configFolder);

    // Sets the inbound reactions and the packet transform that belong to automation,
    // leaving the others as they are.
    void plugInto(InboundHandling& inbound);
    // Start-up: the two lists are read once.
    void loadLists();
    // The bells' check and break: the first step of every main-cycle tick.
    void checkBells(const DateTime& now) { bells_.tick(now); }
    // The lists' reload periods: after the rest of the main-cycle tick.
    void reloadListsWhenDue();
    // Milliseconds until something here is due off the second boundaries (the break).
    std::int64_t dueInMs() const { return bells_.dueInMs(); }

    Bells& bells() { return bells_; }
    CardValidation& cardValidation() { return cardValidation_; }
    PacketReplaceList& packetReplaceList() { return packetReplace_; }

private:
    const std::string& configFolder_;
    Bells bells_;
    CardValidation cardValidation_;
    PacketReplaceList packetReplace_;
};

}  // namespace iplib
