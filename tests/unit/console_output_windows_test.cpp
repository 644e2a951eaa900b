// The outputs test, the two list windows and the general settings through the console's
// calls: requests in, JSON out, on a whole library.
#include "console/device_list_window.h"
#include "console/error_list_window.h"
#include "console/general_settings_window.h"
#include "console/ttl_window.h"

#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

namespace json = boost::json;
using iplib::testing::ConsoleFixture;
using Lines = std::vector<std::string>;

// Builds a one-character string from a byte value, so expected command texts can be written by
// their byte values. Values above 127 are narrowed into a plain char, which is how they sit in the
// queued text.
std::string byte(unsigned value) { return std::string(1, static_cast<char>(value)); }

// Each test gets a started library with three terminals. The TTL, device list, error list and
// general settings windows are registered with the shared requests object, so posts to their
// routes reach them.
class ConsoleOutputWindowsTest : public ::testing::Test, public ConsoleFixture {
protected:
    ConsoleOutputWindowsTest() {
        // Slot order follows this list: 0045 is slot 0 and 0009 is slot 1. The error list test
        // relies on this when it logs against indexes 0 and 1.
        f.startWith({"0045,127.71.1.45,1024,=X,0,Ethernet", "0009,127.71.0.9,1024,=X,0,Ethernet",
                     "0010,127.9.0.10,1024,=X,0,Ethernet"});
        // The windows are built only here, after startWith, because each takes parts of the
        // running library.
        ttl.emplace(f.library->ttlOutputs(), f.clock);
        devices.emplace(f.library->registry());
        errors.emplace(f.library->logs());
        general.emplace(*f.library);
        // Registering all four windows on one requests object lets a single post helper reach any
        // window's routes.
        for (ConsoleModule* module : std::initializer_list<ConsoleModule*>{&*ttl, &*devices, &*errors, &*general})
            requests.addModule(*module);
        // Whatever the start queued for every terminal is dropped here. The first sentToAll in a
        // test therefore returns only commands caused by that test's own requests.
        f.library->registry().broadcastQueue().clear();
    }
    // Posts the body and, when the status is not 200, reports the target, body and reply. Returns
    // the reply parsed; as_object throws when the reply is not a JSON object, which ends the test.
    json::object answer(const std::string& target, const std::string& body) {
        const ConsoleResponse r = post(target, body);
        EXPECT_EQ(r.status, 200) << target << " " << body << ": " << r.body;
        return parsed(r).as_object();
    }
    // The command texts dispatched to every terminal since the last call.
    Lines sentToAll() {
        Lines texts;
        for (const QueuedCommand& command : f.library->registry().broadcastQueue()) {
            // Every broadcast command carries the target "*"; a command queued for a single
            // terminal would fail here.
            EXPECT_EQ(command.target, "*");
            texts.push_back(command.text);
        }
        // Clearing makes each call report only what came since the previous call. After the two
        // output-2 requests it returns two texts; after the output-4 request it returns one, not
        // three.
        f.library->registry().broadcastQueue().clear();
        return texts;
    }
    // Runs each refusal case and checks three things. The status is 404 when the expected message
    // is "no such action" and 422 otherwise; the message fragment appears in the reply's "error"
    // text; and the everything() snapshot is the same before and after all cases.
    void expectRefusals(const char* what, const std::vector<std::tuple<std::string, std::string, std::string>>& cases,
                        const std::function<std::string()>& everything) {
        const std::string before = everything();
        for (const auto& [target, body, says] : cases) {
            const ConsoleResponse r = post(target, body);
            EXPECT_EQ(r.status, says == "no such action" ? 404 : 422) << what << " " << target << " " << body;
            // A reply that does not start with "{" is not parsed. npos is used instead, so the
            // check fails with the reply shown rather than throwing a parse exception.
            EXPECT_NE(r.body.find('{') == 0 ? std::string(parsed(r).at("error").as_string()).find(says) : std::string::npos,
                      std::string::npos)
                << target << " " << body << ": " << r.body;
        }
        EXPECT_EQ(everything(), before) << what;
    }

    // Held in optionals so the constructor can build them after the library is up.
    std::optional<TtlWindow> ttl;
    std::optional<DeviceListWindow> devices;
    std::optional<ErrorListWindow> errors;
    std::optional<GeneralSettingsWindow> general;
};

TEST_F(ConsoleOutputWindowsTest, TheTtlFlagsAndTheExpanderSendTheirCommandsToEveryTerminal) {
    answer("/api/ttl/output", R"({"output": 2, "on": true})");
    const json::object state = answer("/api/ttl/output", R"({"output": 2, "on": false})");
    // Each request queues one command: turning output 2 on and then off queues two texts, and the
    // returned state shows all four outputs off.
    EXPECT_EQ(sentToAll(), (Lines{byte(0xC0), byte(0xC3)}));
    EXPECT_EQ(state.at("ttl"), json::parse("[false, false, false, false]"));

    answer("/api/ttl/output", R"({"output": 4, "on": true})");
    EXPECT_EQ(sentToAll(), Lines{byte(0xE4)});
    EXPECT_EQ(ttl->liveState().at("ttl"), json::parse("[false, false, false, true]"));

    // Each expander step queues two texts: first the "990" one, then the step number followed by
    // "1". The first request sends step 01 and the second sends 02.
    for (const char* expected : {"01", "02"}) {
        answer("/api/ttl/expander-step", "{}");
        EXPECT_EQ(sentToAll(), (Lines{byte(0xE7) + "990", byte(0xE7) + expected + "1"}));
    }
    // After steps 01 and 02 the state reads "03", one past the last step sent. The frame request
    // sets it back to "01".
    EXPECT_EQ(ttl->liveState().at("expanderStep"), "03");
    EXPECT_EQ(answer("/api/ttl/expander-frame", "{}").at("expanderStep"), "01");

    EXPECT_EQ(answer("/api/ttl/expander-all", R"({"on": true})").at("expanderAll"), true);
    EXPECT_EQ(sentToAll(), Lines{byte(0xE7) + "991"});
}

// "TTL AUTO" runs on the library's main-cycle ticks (which hand its lines on to the
// terminals' queues at once): the call only starts it, and the state follows the steps.
TEST_F(ConsoleOutputWindowsTest, TtlAutoStartsTheChaserThatTheTicksRun) {
    EXPECT_EQ(answer("/api/ttl/auto", R"({"on": true})").at("auto"), true);
    // Starting the chaser queues nothing by itself; the outputs change only as f.run advances the
    // library.
    EXPECT_TRUE(sentToAll().empty());
    f.run(300);
    EXPECT_EQ(ttl->liveState().at("ttl"), json::parse("[true, false, false, false]"));
    // After the first run, output 1 is on and "next" names output 2. The second run lights output
    // 2 and turns output 1 off.
    EXPECT_EQ(ttl->liveState().at("next"), 2);
    f.run(300);
    EXPECT_EQ(ttl->liveState().at("ttl"), json::parse("[false, true, false, false]"));
    answer("/api/ttl/auto", R"({"on": false})");
    // Stopping leaves the last lit output as it was; further runs change nothing, and "auto" reads
    // false.
    f.run(600);
    EXPECT_EQ(ttl->liveState().at("ttl"), json::parse("[false, true, false, false]"));
    EXPECT_EQ(ttl->liveState().at("auto"), false);
}

TEST_F(ConsoleOutputWindowsTest, RefusedTtlBodiesSendNothing) {
    expectRefusals("ttl",
                   {{"/api/ttl/output", R"({"output": 0, "on": true})", "from 1 to 4"},
                    {"/api/ttl/output", R"({"output": 5, "on": true})", "from 1 to 4"},
                    {"/api/ttl/output", R"({"output": 1})", "\"on\" is missing"},
                    {"/api/ttl/output", R"({"output": 1, "on": 1})", "true or false"},
                    {"/api/ttl/auto", R"({"on": "yes"})", "true or false"},
                    {"/api/ttl/expander-all", "{}", "\"on\" is missing"},
                    {"/api/ttl/expander-step", R"({"times": 3})", "unknown field \"times\""},
                    {"/api/ttl/blink", "{}", "no such action"}},
                   [&] { return json::serialize(ttl->liveState()) + std::to_string(sentToAll().size()); });
}

TEST_F(ConsoleOutputWindowsTest, TheDeviceListIsInTheOrderOfTheAddressesTwelveDigitForm) {
    // Worked order: padding each part to three digits turns the three addresses into 127009000010,
    // 127071000009 and 127071001045, the order expected below. Each entry is the address padded
    // with spaces, then "= " and the terminal number.
    const json::value list = parsed(get("/api/devices"));
    EXPECT_EQ(list.at("count"), 3);
    // In text order 127.71... would come before 127.9...
    EXPECT_EQ(list.at("devices"), json::parse(R"(["127.9.0.10      = 0010", "127.71.0.9      = 0009",
                                                   "127.71.1.45     = 0045"])"));
    // The list is read-only: a post to its route is answered 405.
    EXPECT_EQ(post("/api/devices", "{}").status, 405);
}

TEST_F(ConsoleOutputWindowsTest, TheErrorListSortsByTimeOrTerminalAndClears) {
    Logs& logs = f.library->logs();
    // Emptied first so that only the three lines logged below are counted and sorted.
    logs.clearErrorList();
    f.clock.advanceMilliseconds(1000);
    // Logged without a terminal, so the line carries 9999 where a terminal number would be. The
    // 0x02 byte later shows as %2%.
    logs.error("FIRST\x02", NO_TERMINAL_INDEX);  // "9999 10:00:01 ..."
    f.clock.advanceMilliseconds(1000);
    logs.error("SECOND", 0);  // "0045 10:00:02 127.71.1.45 ..." (when connected)
    logs.error("THIRD", 1);   // "0009 10:00:02 ..."
    EXPECT_EQ(errors->liveState().at("count"), 3);

    // Cuts the message text out of each shown line. The text starts after the first %9%, and the
    // last three characters, the closing %9%, are dropped, so "0009 10:00:02 addr%9%THIRD%9%"
    // gives "THIRD".
    auto texts = [](const json::object& state) {
        Lines found;
        for (const auto& line : state.at("lines").as_array()) {
            const std::string shown(line.as_string());
            // "NNNN hh:mm:ss address<TAB>text<TAB>", the tabs shown as %9%.
            const std::size_t start = shown.find("%9%") + 3;
            found.push_back(shown.substr(start, shown.size() - 3 - start));
        }
        return found;
    };
    EXPECT_EQ(texts(answer("/api/errorlist/sort", R"({"order": "terminal"})")), (Lines{"THIRD", "SECOND", "FIRST%2%"}));
    // Lines of the same second keep the order of their whole text.
    EXPECT_EQ(texts(answer("/api/errorlist/sort", R"({"order": "time"})")), (Lines{"FIRST%2%", "THIRD", "SECOND"}));

    // The snapshot is the error list's own GET reply, so a refused sort or clear that touched the
    // list would show.
    expectRefusals("error list",
                   {{"/api/errorlist/sort", R"({"order": "size"})", "\"time\" or \"terminal\""},
                    {"/api/errorlist/sort", "{}", "\"order\" is missing"},
                    {"/api/errorlist/clear", R"({"all": true})", "unknown field"},
                    {"/api/errorlist/undo", "{}", "no such action"}},
                   [&] { return get("/api/errorlist").body; });

    // Clear answers with the emptied state and also empties the library's list itself, not only
    // the window's view.
    const json::object cleared = answer("/api/errorlist/clear", "{}");
    EXPECT_EQ(cleared.at("count"), 0);
    EXPECT_TRUE(logs.errorList().empty());
}

TEST_F(ConsoleOutputWindowsTest, TheGeneralSettingsApplyAtOnceWithinTheirLimits) {
    // The answer timeout is in tenths of a second, so 15 reads back as 1.5 seconds. A
    // connectInterval of 0 is accepted but stored as 1, and a reconnectDelay of 2000 gives 2.0
    // total seconds.
    json::object state = answer("/api/general", R"({"answerTimeout": 15, "connectInterval": 0, "reconnectDelay": 2000})");
    EXPECT_EQ(f.library->settings().answerTimeout, 15);
    EXPECT_EQ(state.at("answerTimeoutSeconds"), 1.5);
    EXPECT_EQ(f.library->timing().connectInterval(), 1);  // 0 is taken as 1
    EXPECT_EQ(state.at("reconnectDelay"), 2000);
    EXPECT_EQ(state.at("totalReconnectSeconds"), 2.0);

    // resetTiming puts connectInterval back to 10 and reconnectDelay to 500. logActivity also
    // turns on error and delay logging, as all three flags read true.
    state = answer("/api/general", R"({"resetTiming": true, "logActivity": true})");
    EXPECT_EQ(state.at("connectInterval"), 10);
    EXPECT_EQ(state.at("reconnectDelay"), 500);
    EXPECT_EQ(state.at("logErrors"), true);
    EXPECT_EQ(state.at("logDelays"), true);
    EXPECT_TRUE(f.library->logs().delayOn());

    // The answer timeout is saved with the configuration; the timing never is.
    f.library->terminalActions().saveConfiguration();
    // SETUP.CFG begins with the timeout, space-padded and ended by a carriage return.
    EXPECT_EQ(f.readConfig("SETUP.CFG").substr(0, 5), " 15 \r");

    // The log-files help is a separate GET that returns a title and a text; the test checks the
    // text's start and one heading.
    const json::value help = parsed(get("/api/general/log-files"));
    EXPECT_EQ(help.at("title"), "LOG FILES INFORMATION");
    const std::string text(help.at("text").as_string());
    EXPECT_TRUE(text.starts_with("If the file C:\\LOG_ALL_VESKAL.TXT exist then all log activate at startup\n\nLOG ACTIVITY = "))
        << text;
    EXPECT_NE(text.find("\nLOG DELAYSTIES = "), std::string::npos) << text;
}

TEST_F(ConsoleOutputWindowsTest, OneRefusedSettingChangesNoneOfThem) {
    // The first two cases pair a valid connectInterval with an out-of-range answerTimeout, in
    // either field order; the unchanged GET snapshot shows the valid field was not applied either.
    // resetTiming accepts only true and is refused when sent together with an explicit
    // reconnectDelay.
    expectRefusals("general",
                   {{"/api/general", R"({"answerTimeout": 3, "connectInterval": 20})", "from 4 to 20"},
                    {"/api/general", R"({"connectInterval": 20, "answerTimeout": 21})", "from 4 to 20"},
                    {"/api/general", R"({"connectInterval": 65536, "logActivity": true})", "from 0 to 65535"},
                    {"/api/general", R"({"reconnectDelay": 0})", "from 1 to 32766"},
                    {"/api/general", R"({"reconnectDelay": 32767})", "from 1 to 32766"},
                    {"/api/general", R"({"logActivity": "on"})", "true or false"},
                    {"/api/general", R"({"resetTiming": false})", "only ever true"},
                    {"/api/general", R"({"resetTiming": true, "reconnectDelay": 600})", "goes without"},
                    {"/api/general", R"({"callInPort": "10025"})", "unknown field \"callInPort\""}},
                   [&] { return get("/api/general").body; });
}

}  // namespace
}  // namespace iplib::console
