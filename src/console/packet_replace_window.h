// The packet search-and-replace window: the pairs of SEARCH_REPLACE_PAQ.TXT that rewrite
// the first value of every packet, the file's path, and "Synchronize now" with the time
// and date of the last read beside it.
//
// API (JSON; every answer is the window's state, as GET gives it):
//   GET  /api/packet-replace                 {"file", "path", "lastLoad", "reloading", "count", "pairs": [...]}
//   POST /api/packet-replace/synchronize {}  "Synchronize now"
// "pairs" are the kept lines ("SEARCH,REPLACEMENT", upper-cased), in file order;
// "reloading" is false once a missing file stopped the periodic reads. The live state is
// the same without the pairs.
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class PacketReplaceWindow final : public ConsoleModule {
public:
    explicit PacketReplaceWindow(Library& library);

    std::string name() const override { return "packet-replace"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override { return state(false); }
    std::string fragment() const override;

private:
    boost::json::object state(bool withPairs);

    PacketReplaceList& list_;
    DisplayText text_;
};

// The window's page fragment (packet_replace_window_page.cpp).
std::string_view packetReplaceWindowFragment();

}  // namespace iplib::console
