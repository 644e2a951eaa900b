// One window of the console on the server side: the JSON calls its page fragment makes
// (under /api/), its part of the state pushed live to every page, and the page
// fragment itself. A module only reads its subsystem's state and calls the operator
// functions that subsystem already has; it holds no logic of its own.
#pragma once

#include "console/http_exchange.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

namespace iplib::console {

// A call under /api/: "GET /api/terminals/3" is method "GET", path {"terminals", "3"}.
struct ApiCall {
    std::string method;
    std::vector<std::string> path;
    const boost::json::value* body = nullptr;  // a POST's parsed body (an object), else null
};

class ConsoleModule {
public:
    virtual ~ConsoleModule() = default;

    // The fragment's name ("/windows/<name>.js").
    virtual std::string name() const = 0;
    // The first path segments of its calls under /api/ (by default its name).
    virtual std::vector<std::string> apiRoots() const { return {name()}; }
    // The answer to a call whose first segment is one of its roots; nullopt: not found.
    virtual std::optional<ConsoleResponse> handle(const ApiCall& call) = 0;
    // This window's part of the live state (null: nothing live); pushed when it changes.
    virtual boost::json::value liveState() { return nullptr; }
    // The window's page fragment: a script that registers the window with the page.
    virtual std::string fragment() const = 0;
};

}  // namespace iplib::console
