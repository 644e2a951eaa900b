// The console of the real program over loopback: the token printed at start and kept
// across restarts, the cookie, the live state over the WebSocket, and what is refused.
#include "system/program_harness.h"

#include "console/live_feed.h"
#include "support/console_client.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace iplib::test {
namespace {

using iplib::testing::ConsoleAddress;
using terminal_sim::recordBody;
using iplib::testing::ConsoleSocket;
using iplib::testing::consoleGet;
using iplib::testing::consoleRequest;
namespace http = boost::beast::http;

// The failed EXPECT records the missing line, but it is the throw that ends the test, since
// nothing can go on without a port and token.
ConsoleAddress consoleOf(ProgramProcess& program) {
    EXPECT_TRUE(program.waitForOutput("CONSOLE: http://127.0.0.1:")) << program.output();
    const auto address = ConsoleAddress::fromOutput(program.output());
    if (!address) throw std::runtime_error("no console address in: " + program.output());
    return *address;
}

// The state of terminal 0001 in a live message ("" when the message names none).
std::string stateOfFirstTerminal(const std::string& message) {
    // at() and as_string() throw when the message lacks windows.main.terminals or a state string,
    // so a malformed message fails the test instead of reading as empty.
    const auto value = boost::json::parse(message);
    const auto& terminals = value.at("windows").at("main").at("terminals").as_array();
    return terminals.empty() ? "" : std::string(terminals[0].at("state").as_string());
}

struct FeedEntry {
    std::string text, base64;
};

// The next feed message of that type (packet or message), skipping the others.
std::optional<FeedEntry> nextFeed(ConsoleSocket& feed, const std::string& type) {
    // Messages of other types are consumed here and lost to later calls. The result is nullopt
    // once Patience passes with nothing.
    while (const auto message = feed.next(Patience)) {
        const auto value = boost::json::parse(*message);
        if (value.at("type").as_string() == type)
            return FeedEntry{std::string(value.at("text").as_string()), std::string(value.at("base64").as_string())};
    }
    return std::nullopt;
}

TEST(ConsoleProgram, TheTokenGuardsThePageAndItsLiveStateFollowsATerminalDroppingItsLink) {
    TerminalThread simulators;
    auto terminal = simulators.startTerminal("127.63.1.2");
    ProgramRoot root;
    root.writeTerminalList({terminalLine("0001", "127.63.1.2", terminal->port())});
    ProgramProcess iplib(root.root());
    const ConsoleAddress console = consoleOf(iplib);
    CustomerSide customer(root.configFolder());
    ASSERT_TRUE(customer.waitForMessage("0001,01-CONNECT\x03")) << iplib.output();

    // Without a cookie or token the page is refused, while /healthz stays open. The token in the
    // query is exchanged for the cookie by a 303 redirect.
    EXPECT_EQ(consoleGet(console.port, "/").status, 401);
    EXPECT_EQ(consoleGet(console.port, "/healthz").status, 200);
    const auto entry = consoleGet(console.port, "/?token=" + console.token);
    EXPECT_EQ(entry.status, 303);
    EXPECT_EQ(std::string(entry.headers["Set-Cookie"]),
              console.cookie() + "; Path=/; HttpOnly; SameSite=Strict");
    const auto list = consoleGet(console.port, "/api/terminals", {{"Cookie", console.cookie()}});
    ASSERT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("\"state\":\"connected\""), std::string::npos) << list.body;
    const auto fragment = consoleGet(console.port, "/windows/main.js", {{"Cookie", console.cookie()}});
    const auto head = consoleRequest(console.port, http::verb::head, "/windows/main.js", {{"Cookie", console.cookie()}});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // HEAD must carry no body but report the Content-Length of the GET of the same path.
    EXPECT_EQ(std::string(head.headers[http::field::content_length]), std::to_string(fragment.body.size()));

    // A valid cookie from a foreign Origin is refused, and so is the console's own origin without
    // a cookie.
    ConsoleSocket foreign(console.port, {{"Cookie", console.cookie()}, {"Origin", "http://evil.example"}});
    EXPECT_FALSE(foreign.refusal.empty());
    ConsoleSocket tokenless(console.port, {{"Origin", "http://" + console.host()}});
    EXPECT_FALSE(tokenless.refusal.empty());

    // The feed carries a packet's bytes as they are written: 80 and C9 shown as the euro
    // sign and E acute, the bytes themselves in base64 beside.
    ConsoleSocket feed(console.port, {{"Cookie", console.cookie()}, {"Origin", "http://" + console.host()}}, "/feed");
    ASSERT_EQ(feed.refusal, "");
    // The clock settings are finished before the record is sent, so the frame does not meet them.
    waitForClockSettings(*terminal);
    terminal->sendDataFrame(recordBody('1', 'M', {"091226", "101500"}, "01", "01,\x80\xC9,000001"));
    ASSERT_TRUE(eventually([&] { return !customer.packets().empty(); }));
    const auto packet = nextFeed(feed, "packet");
    ASSERT_TRUE(packet);
    EXPECT_NE(packet->text.find("01,\xE2\x82\xAC\xC3\x89,000001"), std::string::npos) << packet->text;
    // The base64 field must match the packet's bytes exactly as the customer side received them,
    // untouched by the text conversion.
    EXPECT_EQ(packet->base64, iplib::console::base64(customer.packets().back()));

    // A socket on the default path carries the live state, and its first message already names
    // terminal 0001 as connected.
    ConsoleSocket live(console.port, {{"Cookie", console.cookie()}, {"Origin", "http://" + console.host()}});
    ASSERT_EQ(live.refusal, "");
    const auto first = live.next(Patience);
    ASSERT_TRUE(first);
    EXPECT_EQ(stateOfFirstTerminal(*first), "connected");
    // The event stream is opened before the link drops so that it can carry the close message. Its
    // Content-Type shows the server answered as an event stream.
    iplib::testing::ConsoleEventStream events(console.port, "/events", {{"Cookie", console.cookie()}});
    ASSERT_TRUE(events.waitFor("Content-Type: text/event-stream\r\n", Patience)) << events.received;
    terminal->closeLink();
    bool closedSeen = false;
    // Updates still showing connected may come first, so the loop reads on; each update must
    // arrive within Patience.
    while (!closedSeen) {
        const auto message = live.next(Patience);
        ASSERT_TRUE(message) << "no live update after the terminal closed its link";
        closedSeen = stateOfFirstTerminal(*message) != "connected";
    }
    const auto closeMessage = nextFeed(feed, "message");
    ASSERT_TRUE(closeMessage);
    // rfind at position 0 checks that the text starts with 0001,02-CLOSE.
    EXPECT_EQ(closeMessage->text.rfind("0001,02-CLOSE", 0), 0u) << closeMessage->text;
    EXPECT_TRUE(events.waitFor("data: {\"type\":\"message\",\"text\":\"0001,02-CLOSE", Patience)) << events.received;

    const std::string tokenFile = root.file("CONSOLE_TOKEN.TXT");
    struct stat st {};
    ASSERT_EQ(::stat(tokenFile.c_str(), &st), 0);
    // Only the owner may read or write the token file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(iplib.terminate(), 0) << iplib.tail();

    ProgramProcess again(root.root());
    // A restart on the same root prints the same token as the first run.
    EXPECT_EQ(consoleOf(again).token, console.token);
    EXPECT_EQ(again.terminate(), 0) << again.tail();
}

TEST(ConsoleProgram, OversizedRequestsAndConnectionsBeyondTheLimitAreRefusedAndTheConsoleGoesOn) {
    ProgramRoot root;
    root.writeTerminalList({});
    ProgramProcess iplib(root.root());
    const ConsoleAddress console = consoleOf(iplib);
    const iplib::testing::Headers cookie = {{"Cookie", console.cookie()}};

    // A JSON body of about 100 KiB is refused with 413.
    const std::string hugeBody = "{\"line\":\"" + std::string(100 * 1024, 'A') + "\"}";
    EXPECT_EQ(consoleRequest(console.port, http::verb::post, "/api/commands",
                             {{"Cookie", console.cookie()}, {"Content-Type", "application/json"}}, hugeBody)
                  .status,
              413);
    iplib::testing::Headers many = cookie;
    for (int i = 0; i < 100; ++i) many.emplace_back("X-Filler-" + std::to_string(i), "1");
    // Both a hundred extra header fields and a single 20000-byte header value are answered with
    // 431.
    EXPECT_EQ(consoleGet(console.port, "/api/terminals", many).status, 431);
    EXPECT_EQ(consoleGet(console.port, "/api/terminals", {{"Cookie", console.cookie()}, {"X-Long", std::string(20000, 'x')}})
                  .status,
              431);

    // Idle connections up to the limit; the next one is refused at once.
    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::socket> idle;
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), console.port);
    // 64 idle connections fill the limit. eventually retries because the server accepts them
    // asynchronously, and until then a request may still be served normally.
    for (int i = 0; i < 64; ++i) idle.emplace_back(io).connect(endpoint);
    ASSERT_TRUE(eventually([&] {
        return consoleGet(console.port, "/healthz").body == "console connection limit reached\n";
    }));
    // Closing them frees the slots, so a normal request succeeds again, and the output names the
    // limit of 64.
    idle.clear();
    ASSERT_TRUE(eventually([&] { return consoleGet(console.port, "/api/terminals", cookie).status == 200; }));
    EXPECT_TRUE(iplib.waitForOutput("CONSOLE CONNECTION LIMIT REACHED, NEW CONNECTIONS REFUSED:64"));
    EXPECT_EQ(iplib.terminate(), 0) << iplib.tail();
}

}  // namespace
}  // namespace iplib::test
