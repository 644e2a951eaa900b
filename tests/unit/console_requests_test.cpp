/*
 * Exercises the console's request layer on a running library, mostly by calling requests.handle
 * directly or through the fixture's get and post helpers and reading the JSON replies. The fixture
 * loads two terminals, connects only 0012, clears the commands that connection queued, and
 * registers a MainWindow module. The tests cover token checks from a cookie, a bearer header or
 * the query; origin checks on socket upgrades and posts; the terminal list and queue views;
 * command lines converted from UTF-8 to Windows-1252; body and settings validation; the error
 * display; operator events; metrics; and health. Standalone tests check DisplayText's conversions,
 * feed messages with base64, and the parsing of the console's address and port.
 */
#include "console/console.h"
#include "console/console_requests.h"
#include "console/display_text.h"
#include "console/live_feed.h"
#include "console/main_window.h"
#include "console/metrics.h"
#include "console/operator_events.h"

#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

using iplib::testing::LibraryFixture;
namespace json = boost::json;

using iplib::testing::ConsoleFixture;
// Taken from the fixture so tests that build requests by hand can supply the token and the Host
// header themselves.
constexpr const char* Token = ConsoleFixture::Token;
constexpr const char* Host = ConsoleFixture::Host;

// The request handling of a library with terminal 0012 connected and 0013 down (its
// connection attempt goes nowhere).
class ConsoleRequestsTest : public ::testing::Test, public ConsoleFixture {
protected:
    ConsoleRequestsTest() {
        // Slot 0 is 0012 and slot 1 is 0013; only slot 0's address gets a link below.
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet", "0013,127.0.0.6,1024,=Y,0,Ethernet"});
        terminal = f.connect("127.0.0.5");
        // The tick lets the library take up the new link. The commands it queued for that link are
        // then cleared, so each test starts with an empty queue on slot 0.
        f.tick();
        f.library->registry().state(0).transmit.queue.clear();  // the clock settings of the new link
        mainWindow.emplace(*f.library);
        requests.addModule(*mainWindow);
    }

    // Slot 0's scripted link, used to make the peer send data.
    std::shared_ptr<iplib::testing::StubLinkState> terminal;
    std::optional<MainWindow> mainWindow;  // made once the library runs
};

TEST_F(ConsoleRequestsTest, EveryRequestButHealthNeedsTheTokenFromCookieBearerOrAddress) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string target;
        int status;
    };
    // Cases cover a cookie of the right length with one wrong character, a shorter cookie, the
    // right cookie among others, bearer headers, a query token, and an empty query token. Health
    // alone answers without any token.
    const std::string cookie = std::string(ConsoleRequests::CookieName) + "=";
    const std::vector<Case> cases = {
        {"no token", {}, "/api/terminals", 401},
        {"no token, page", {}, "/", 401},
        {"no token, metrics", {}, "/metrics", 401},
        {"no token, health", {}, "/healthz", 200},
        {"wrong cookie", {{"Cookie", cookie + "0123456789abcdef0123456789abcdeX"}}, "/api/terminals", 401},
        {"shorter cookie", {{"Cookie", cookie + "0123"}}, "/api/terminals", 401},
        {"cookie among others", {{"Cookie", "a=b; " + cookie + Token + "; c=d"}}, "/api/terminals", 200},
        {"bearer", {{"Authorization", std::string("Bearer ") + Token}}, "/metrics", 200},
        {"wrong bearer", {{"Authorization", "Bearer x"}}, "/metrics", 401},
        {"token in address", {}, std::string("/api/terminals?token=") + Token, 200},
        {"empty token in address", {}, "/api/terminals?token=", 401},
    };
    for (const auto& c : cases) {
        // Built by hand rather than through request(), so no token is added beyond the case's own
        // headers; the final false marks the request as no socket upgrade.
        ConsoleRequest r{"GET", c.target, c.headers, {}, false};
        r.headers.emplace_back("Host", Host);
        EXPECT_EQ(requests.handle(r).status, c.status) << c.what;
    }
}

TEST_F(ConsoleRequestsTest, TheTokenInThePagesAddressSetsAStrictHttpOnlyCookieAndIsDroppedFromTheAddress) {
    ConsoleRequest r{"GET", std::string("/?token=") + Token, {{"Host", Host}}, {}, false};
    const ConsoleResponse answer = requests.handle(r);
    // The 303 sends the browser back to "/" with the token moved into an HttpOnly, SameSite=Strict
    // cookie. The answer carries exactly these two headers.
    EXPECT_EQ(answer.status, 303);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Location", "/"},
        {"Set-Cookie", std::string(ConsoleRequests::CookieName) + "=" + Token + "; Path=/; HttpOnly; SameSite=Strict"}};
    EXPECT_EQ(answer.headers, expected);
    // The page loads the console script, known window scripts are served, and unknown ones get
    // 404.
    const ConsoleResponse page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<script src=\"/console.js\">"), std::string::npos);
    EXPECT_EQ(get("/windows/main.js").status, 200);
    EXPECT_EQ(get("/windows/nothing.js").status, 404);
}

TEST_F(ConsoleRequestsTest, AWebSocketUpgradeOrAPostFromAnotherOriginIsRefused) {
    struct Case {
        const char* what;
        std::string method, target, origin;
        bool upgrade;
        int status;
    };
    // Only an upgrade to /ws or /feed from the console's own origin gets 101. Another port on the
    // same host counts as a foreign origin, and an upgrade with no Origin is refused. A plain GET
    // to the socket gets 426, and an upgrade on an ordinary route gets 404.
    const std::vector<Case> cases = {
        {"own origin", "GET", "/ws", "http://127.0.0.1:8024", true, 101},
        {"feed, own origin", "GET", "/feed", "http://127.0.0.1:8024", true, 101},
        {"feed, foreign origin", "GET", "/feed", "http://evil.example", true, 403},
        {"foreign origin", "GET", "/ws", "http://evil.example", true, 403},
        {"same host, other port", "GET", "/ws", "http://127.0.0.1:9999", true, 403},
        {"no origin on an upgrade", "GET", "/ws", "", true, 403},
        {"plain request to the socket", "GET", "/ws", "", false, 426},
        {"upgrade elsewhere", "GET", "/api/terminals", "http://127.0.0.1:8024", true, 404},
        {"post from another site", "POST", "/api/commands", "http://evil.example", false, 403},
    };
    for (const auto& c : cases) {
        // Every case carries a command line for 0012 as its body, so the check at the end shows
        // that none of these requests queued it.
        ConsoleRequest r = request(c.method, c.target, R"({"line":"0012,X"})");
        if (!c.origin.empty()) r.headers.emplace_back("Origin", c.origin);
        r.webSocketUpgrade = c.upgrade;
        const ConsoleResponse answer = requests.handle(r);
        EXPECT_EQ(answer.status, c.status) << c.what;
        // acceptWebSocket is set on 101 answers and on no others.
        EXPECT_EQ(answer.acceptWebSocket, c.status == 101) << c.what;
    }
    // /events answers as an event stream tied to the feed channel, and like the socket routes it
    // is refused for a foreign origin.
    const ConsoleResponse events = get("/events");
    EXPECT_TRUE(events.eventStream);
    EXPECT_EQ(events.webSocketChannel, ConsoleRequests::FeedChannel);
    ConsoleRequest foreignEvents = request("GET", "/events");
    foreignEvents.headers.emplace_back("Origin", "http://evil.example");
    EXPECT_EQ(requests.handle(foreignEvents).status, 403);
    // The right origin without a token still gets 401, so the token check covers upgrades too.
    ConsoleRequest withoutToken{"GET", "/ws", {{"Host", Host}, {"Origin", "http://127.0.0.1:8024"}}, {}, true};
    EXPECT_EQ(requests.handle(withoutToken).status, 401);
    EXPECT_TRUE(f.library->registry().state(0).transmit.queue.empty());  // no refused post got through
}

TEST_F(ConsoleRequestsTest, TheTerminalListAndOneTerminalsQueuesShowTheStateAndTheBytesVisibly) {
    const json::value list = parsed(get("/api/terminals"));
    // The count includes the down terminal, and the entries follow slot order.
    EXPECT_EQ(list.at("count").as_int64(), 2);
    const json::array& terminals = list.at("terminals").as_array();
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].at("state").as_string(), "connected");
    EXPECT_EQ(terminals[0].at("number").as_int64(), 12);
    EXPECT_EQ(terminals[1].at("state").as_string(), "down");

    auto& slot = f.library->registry().state(0);
    // Raw Windows-1252 bytes, including the control byte 0x02, are placed in slot 0's queue,
    // current command and packets, to check how the detail view shows them.
    slot.transmit.queue.push_back({"0012", "\x02" "AB\xC9", CommandOrigin::CustomerSoftware});
    slot.transmit.currentCommand = "\xDD" "06";
    slot.transmit.retryCount = 2;
    slot.packets.latest = {"P1", "\x80" "5"};
    slot.packets.last = "\x80" "5";
    const json::value one = parsed(get("/api/terminals/0"));
    EXPECT_EQ(one.at("commandCount").as_int64(), 1);
    // The entry shows as the target, byte 250, then the text, all converted to UTF-8, with 0x02
    // shown as %2% and 0xC9 as É.
    EXPECT_EQ(one.at("commandQueue").as_array()[0].as_string(), "0012\xC3\xBA%2%AB\xC3\x89");  // byte 250 is ú
    EXPECT_EQ(one.at("currentCommand").as_string(), "\xC3\x9D" "06");
    EXPECT_EQ(one.at("retryCount").as_int64(), 2);
    // packetCount counts the latest list, which holds two entries; lastPacket turns 0x80 into the
    // euro sign.
    EXPECT_EQ(one.at("packetCount").as_int64(), 2);
    EXPECT_EQ(one.at("lastPacket").as_string(), "\xE2\x82\xAC" "5");

    // Slot 2 is past the two terminals and -1 names no slot, so both get 404. A number too big, or
    // one with trailing characters, is not parsed and gets 400. A path below a slot gets 404.
    EXPECT_EQ(get("/api/terminals/2").status, 404);
    EXPECT_EQ(get("/api/terminals/-1").status, 404);
    EXPECT_EQ(get("/api/terminals/99999999999999999999").status, 400);
    EXPECT_EQ(get("/api/terminals/1x").status, 400);
    EXPECT_EQ(get("/api/terminals/0/more").status, 404);
}

TEST_F(ConsoleRequestsTest, ACommandLineTakesTheCustomerSoftwaresPathWithItsTextInWindows1252) {
    const ConsoleResponse answer = post("/api/commands", R"({"line":"0012,CAF\u00C9 \u20AC"})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto& queue = f.library->registry().state(0).transmit.queue;
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].target, "0012");
    EXPECT_EQ(queue[0].text, "CAF\xC9 \x80");
    EXPECT_EQ(f.library->commandLinesHandled(), 1u);

    // A line that already ends with ETX, as the byte or its escape, keeps just that one.
    ASSERT_EQ(post("/api/commands", R"({"line":"0012,B%3%"})").status, 200);
    // Either way, the queued text compares equal to the bare letter.
    ASSERT_EQ(post("/api/commands", R"({"line":"0012,C\u0003"})").status, 200);
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[1].text, "B");
    EXPECT_EQ(queue[2].text, "C");
}

TEST_F(ConsoleRequestsTest, BadBodiesGetAClearErrorAndChangeNothing) {
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    // Bodies that fail to parse, are not objects, hold bad or overlong UTF-8, nest too deep, or
    // lack a text line get 400. Lines that parse but cannot be sent get 422: no Windows-1252 form,
    // two lines, or empty. 70000 characters gets 413.
    const std::vector<Case> cases = {
        {"malformed JSON", R"({"line":)", 400},
        {"not an object", R"(["0012,X"])", 400},
        {"invalid UTF-8", "{\"line\":\"0012,\xC3\x28\"}", 400},
        {"overlong UTF-8", "{\"line\":\"0012,\xC0\xAF\"}", 400},
        {"deeply nested", std::string(100, '[') + std::string(100, ']'), 400},
        {"line not a text", R"({"line":12})", 400},
        {"no line", R"({})", 400},
        {"character outside Windows-1252", R"({"line":"0012,\u4E2D"})", 422},
        {"two lines", R"({"line":"0012,A\r\n0012,B"})", 422},
        {"empty line", R"({"line":""})", 422},
        {"too long", R"({"line":"0012,)" + std::string(70000, 'A') + "\"}", 413},
    };
    for (const auto& c : cases) {
        const ConsoleResponse answer = post("/api/commands", c.body);
        EXPECT_EQ(answer.status, c.status) << c.what;
        // Every refusal, whatever its status, carries a JSON body with an "error" member.
        EXPECT_TRUE(parsed(answer).as_object().contains("error")) << c.what;
    }
    // No refused body reached the library's command handling.
    EXPECT_EQ(f.library->commandLinesHandled(), 0u);
    // The wrong method on a known route gets 405, an unknown route 404, and a 5000-character path
    // 414.
    EXPECT_EQ(get("/api/commands").status, 405);
    EXPECT_EQ(requests.handle(request("DELETE", "/api/terminals")).status, 405);
    EXPECT_EQ(get("/api/nothing").status, 404);
    EXPECT_EQ(get("/" + std::string(5000, 'a')).status, 414);
}

TEST_F(ConsoleRequestsTest, SettingsOutOfTheirRangesAreRefusedWholeAndGoodOnesApplied) {
    // Covers values out of range, negative, fractional, huge, text and null, plus unknown fields.
    // The mixed body pairs a valid connectInterval with a bad reconnectDelay.
    const std::vector<std::string> refused = {
        R"({"connectInterval":65536})",   R"({"connectInterval":-1})",
        R"({"connectInterval":1e300})",   R"({"connectInterval":1.5})",
        R"({"connectInterval":"20"})",    R"({"connectInterval":18446744073709551615})",
        R"({"reconnectDelay":0})",        R"({"reconnectDelay":32767})",
        R"({"reconnectDelay":null})",     R"({"connectInterval":20,"reconnectDelay":0})",
        R"({"logActivity":1})",           R"({"somethingElse":1})",
    };
    for (const auto& body : refused) {
        EXPECT_EQ(post("/api/settings", body).status, 422) << body;
        // Checked after each refusal: neither timing value left its default, so the mixed body
        // applied none of its fields.
        EXPECT_EQ(f.library->timing().connectInterval(), ConnectionTiming::DefaultInterval) << body;
        EXPECT_EQ(f.library->timing().reconnectDelay(), ConnectionTiming::DefaultReconnectDelay) << body;
    }
    // At the bounds, a connectInterval of 0 is accepted but raised to 1, and 32766 is the largest
    // reconnectDelay taken, since 32767 was refused above.
    EXPECT_EQ(post("/api/settings", R"({"connectInterval":0,"reconnectDelay":32766,"logActivity":true})").status, 200);
    EXPECT_EQ(f.library->timing().connectInterval(), 1);  // 0 is raised to 1
    EXPECT_EQ(f.library->timing().reconnectDelay(), 32766);
    EXPECT_TRUE(f.library->logs().activityOn());
    const json::value settings = parsed(get("/api/settings"));
    // The settings reply also reports the configuration folder in use.
    EXPECT_EQ(settings.at("linkFolder").as_string(), f.configFolder());
}

TEST_F(ConsoleRequestsTest, TheErrorDisplayComesLatestFirst) {
    // The display lists the newer line first, with the 0x01 byte shown as %1%.
    f.library->op().addErrorLine("10:00:00 :FIRST");
    f.library->op().addErrorLine("10:00:01 :SECOND\x01");
    const json::value errors = parsed(get("/api/errors"));
    const json::array expected = {"10:00:01 :SECOND%1%", "10:00:00 :FIRST"};
    EXPECT_EQ(errors.at("display").as_array(), expected);
}

// Message boxes and beeps reach every open page live, numbered so a page shows each once;
// other events (error lines, window changes) are not dialogs.
TEST_F(ConsoleRequestsTest, MessageBoxesAndBeepsAreNumberedWithTheirTitlesApart) {
    // OperatorEvents is added inside this test, after the fixture built the library, and records
    // from the library's operator interface.
    OperatorEvents events(f.library->op());
    requests.addModule(events);
    f.library->op().addErrorLine("10:00:00 :NOT A DIALOG");
    f.library->op().messageBox("IP LIBRARY", "ERROR DOUBLE QBX ID NUMBER !\x01");
    f.library->op().beep(2);
    // "last" equals the library's count of recorded events. The message box is the first entry
    // even though the error line was added before it.
    const json::value state = parsed(get("/api/operator"));
    EXPECT_EQ(state.at("last").to_number<std::uint64_t>(), f.library->op().eventsRecorded());
    const json::array& shown = state.at("events").as_array();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].at("title"), "IP LIBRARY");
    EXPECT_EQ(shown[0].at("text"), "ERROR DOUBLE QBX ID NUMBER !%1%");
    EXPECT_EQ(shown[1].at("kind"), "beep");
    EXPECT_LT(shown[0].at("sequence").to_number<std::uint64_t>(), shown[1].at("sequence").to_number<std::uint64_t>());
    EXPECT_LT(shown[1].at("sequence").to_number<std::uint64_t>(), shown[2].at("sequence").to_number<std::uint64_t>());

    // After 50 more beeps the live state holds LiveEvents entries rather than every beep.
    for (int i = 0; i < 50; ++i) f.library->op().beep();
    EXPECT_EQ(events.liveState().at("events").as_array().size(), OperatorEvents::LiveEvents);
    EXPECT_EQ(post("/api/operator", "{}").status, 405);
}

TEST_F(ConsoleRequestsTest, MetricsCountLinksByStatePacketsAndErrors) {
    // The peer sends one data frame and the tick delivers it, giving one delivered packet; one
    // error is then logged.
    terminal->peerSends(LibraryFixture::dataFrame("1M12092614300099" "01,+,"));
    f.tick();
    f.library->logs().error("SOMETHING", NO_TERMINAL_INDEX);
    // The lag and connection count are passed in and must appear verbatim.
    const std::string text = prometheusText(*f.library, {.eventLoopLagSeconds = 0.25, .consoleConnections = 3});
    // Each expected line includes its trailing newline so the value must match exactly; "... 1"
    // followed by a newline would not match a line ending in 12.
    for (const char* line : {"iplib_links{state=\"connected\"} 1\n", "iplib_links{state=\"loaded\"} 0\n",
                             "iplib_links{state=\"down\"} 1\n", "iplib_packets_delivered_total 1\n",
                             "iplib_spool_depth 0\n", "iplib_event_loop_lag_seconds 0.25\n",
                             "iplib_console_connections 3\n", "# TYPE iplib_errors_logged_total counter\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST_F(ConsoleRequestsTest, HealthAnswers503WhenTheEventThreadWasStuckForASecond) {
    // The health callback replaces the event thread's report. A thread stuck for 1500 ms, over a
    // second, makes /healthz answer 503 with the stuck time in the text, and no token is needed.
    requests.setHealth([] { return EventThreadHealth{.turning = false, .stuckMs = 1500}; });
    ConsoleRequest r{"GET", "/healthz", {}, {}, false};
    const ConsoleResponse answer = requests.handle(r);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "event thread stuck for 1500 ms\n");
}

TEST(ConsoleDisplayText, Windows1252BecomesUtf8AndControlAndUndefinedBytesShowAsEscapes) {
    DisplayText text;
    // Windows-1252 bytes come out as UTF-8, while "%" itself passes through unescaped.
    EXPECT_EQ(text.toDisplay("\x80\xC9 A%"), "\xE2\x82\xAC\xC3\x89 A%");
    // The length of 4 keeps the 0x00 byte, where a plain C string would end. Control bytes, 0x7F
    // and the undefined 0x81 become their decimal values between percent signs.
    EXPECT_EQ(text.toDisplay(std::string("\x02\x00\x7F\x81", 4)), "%2%%0%%127%%129%");
    // fromInput goes the other way and yields nothing for a cut-short sequence or for a character
    // with no Windows-1252 byte.
    EXPECT_EQ(text.fromInput("\xE2\x82\xAC\xC3\x89"), std::optional<std::string>("\x80\xC9"));
    EXPECT_EQ(text.fromInput("\xC3"), std::nullopt);          // cut short
    EXPECT_EQ(text.fromInput("\xE4\xB8\xAD"), std::nullopt);  // no Windows-1252 form
}

TEST(ConsoleFeed, APacketKeepsItsBytesInBase64BesideTheShownText) {
    DisplayText text;
    // The text field shows the packet as display text, with the trailing 0x03 as %3%, while base64
    // carries the raw bytes so 0x80 and 0xC9 survive unchanged.
    const json::value message = json::parse(feedMessage("packet", "0061,\x80\xC9\x03", text));
    EXPECT_EQ(message.at("type").as_string(), "packet");
    EXPECT_EQ(message.at("text").as_string(), "0061,\xE2\x82\xAC\xC3\x89%3%");
    EXPECT_EQ(message.at("base64").as_string(), "MDA2MSyAyQM=");
    // Inputs of 0 to 4 bytes cover each padding case: one leftover byte ends in "==", two end in
    // "=", and a full group of three needs none.
    for (const auto& [bytes, encoded] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE", "//4="}})
        EXPECT_EQ(base64(bytes), encoded) << bytes;
}

TEST(ConsoleSettings, PortAndAddressAreCheckedAndTheLoopbackGuardKeepsTheConsoleOnLoopback) {
    std::string error;
    // With no address and no port, the defaults are loopback and DefaultConsolePort; the error
    // text is filled only on failure.
    const auto defaults = consoleSettings(nullptr, nullptr, true, &error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->address, "127.0.0.1");
    EXPECT_EQ(defaults->port, DefaultConsolePort);
    // Port "0" is accepted as given, and with the guard off a non-loopback address is kept.
    EXPECT_EQ(consoleSettings("::1", "0", true, &error)->port, 0);
    EXPECT_EQ(consoleSettings("192.168.1.10", "9000", false, &error)->address, "192.168.1.10");
    // With the guard on, a port over 65535, one containing a letter, or a negative one is refused.
    // So are the wildcard address, a private-network address and a host name, and each refusal
    // fills the error text.
    for (const auto& [address, port] : std::vector<std::pair<const char*, const char*>>{
             {nullptr, "65536"}, {nullptr, "80a"}, {nullptr, "-1"}, {"0.0.0.0", nullptr}, {"192.168.1.10", nullptr},
             {"localhost", nullptr}}) {
        error.clear();
        EXPECT_FALSE(consoleSettings(address, port, true, &error)) << (address ? address : "") << " " << (port ? port : "");
        EXPECT_FALSE(error.empty());
    }
    // An IPv6 address is bracketed in the URL, and the token goes in the query.
    EXPECT_EQ(consoleUrl("::1", 8024, "t"), "http://[::1]:8024/?token=t");
}

}  // namespace
}  // namespace iplib::console
