// The console's request handling over a whole library on a temporary root, without
// sockets: requests in (with the token and the console's own Host), responses out. A
// window's test adds its module and calls get/post.
#pragma once

#include "console/console_module.h"
#include "console/console_requests.h"
#include "support/library_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace iplib::testing {

class ConsoleFixture {
public:
    static constexpr const char* Token = "0123456789abcdef0123456789abcdef";
    static constexpr const char* Host = "127.0.0.1:8024";

    static console::ConsoleRequest request(std::string method, std::string target, std::string body = {}) {
        console::ConsoleRequest r{std::move(method), std::move(target), {{"Host", Host}}, std::move(body), false};
        r.headers.emplace_back("Cookie", std::string(console::ConsoleRequests::CookieName) + "=" + Token);
        return r;
    }
    console::ConsoleResponse get(const std::string& target) { return requests.handle(request("GET", target)); }
    console::ConsoleResponse post(const std::string& target, const std::string& body) {
        return requests.handle(request("POST", target, body));
    }
    static boost::json::value parsed(const console::ConsoleResponse& r) { return boost::json::parse(r.body); }
    // A GET that must answer 200 with a JSON object.
    boost::json::object getObject(const std::string& target) {
        const console::ConsoleResponse answer = get(target);
        EXPECT_EQ(answer.status, 200) << target << ": " << answer.body;
        const boost::json::value value = parsed(answer);
        return value.is_object() ? value.as_object() : boost::json::object{};
    }

    // Connects the terminal of that slot and address, its queue emptied of the new link's
    // clock settings.
    std::shared_ptr<StubLinkState> connectTerminal(const std::string& address, int slot) {
        auto terminal = f.connect(address);
        f.tick();
        f.library->registry().state(slot).transmit.queue.clear();
        return terminal;
    }
    // The command texts waiting in a slot's queue.
    std::vector<std::string> queuedTexts(int slot) const {
        std::vector<std::string> texts;
        for (const auto& command : f.library->registry().state(slot).transmit.queue) texts.push_back(command.text);
        return texts;
    }

    LibraryFixture f;
    console::ConsoleRequests requests{Token};
};

}  // namespace iplib::testing
