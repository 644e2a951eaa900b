// The bells window's calls over a whole library: editing in edit mode only, the field
// rules, the day files written at once, TEST NOW and the break ringing the terminal, the
// window's visibility, and bodies refused without any change.
#include "console/bells_window.h"

#include "automation/bell_day_file.h"
#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

namespace json = boost::json;
using iplib::testing::ConsoleFixture;

// Days are numbered 1 to 7, as the day action's bounds require, with Monday as 2 and Wednesday as
// 4.
constexpr int Monday = 2;
constexpr int Wednesday = 4;  // the library's clock starts on Wednesday 9 December 2026, 10:00:00

// A library whose terminal 0012 is connected, with the bells started by the first tick.
class BellsWindowTest : public ::testing::Test, public ConsoleFixture {
protected:
    // The pause file must be written before startWith so that loading reads it. The window is
    // built only after the first tick, so the bells it shows have already been started.
    void start(const std::string& pauseFile = {}) {
        if (!pauseFile.empty()) f.root.write("VESKAL.CFG/TCP_LIB_IP/LIB_PAUSE.TXT", pauseFile);
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet"});
        terminal = f.connect("127.0.0.5");
        f.tick();
        window.emplace(*f.library, f.clock);
        requests.addModule(*window);
        queued().clear();  // the clock settings of the new link
    }
    // Writes a day in the library's own file format under the config folder. Tests call it before
    // start, so the day is read at loading.
    void writeDay(int day, const BellTable& bells) {
        f.root.write("VESKAL.CFG/TCP_LIB_IP/" + bell_day_file::fileName(day), bell_day_file::format(bells));
    }
    // Parses the day file back and keeps only its bell rows, so tests compare what reached the
    // disk and not the window's copy.
    BellTable readDay(int day) { return bell_day_file::parse(f.readConfig(bell_day_file::fileName(day))).bells; }
    // Slot 0 is terminal 0012, the only terminal, so every ring frame lands in this queue.
    std::deque<QueuedCommand>& queued() { return f.library->registry().state(0).transmit.queue; }
    // Returns the queued command texts in queue order, so a test can compare every frame sent so
    // far in one check.
    std::vector<std::string> rings() {
        std::vector<std::string> texts;
        for (const auto& command : queued()) texts.push_back(command.text);
        return texts;
    }
    json::object state() { return parsed(get("/api/bells")).as_object(); }
    // Posts an action that must be taken; its answer, the window's state.
    json::object act(const std::string& action, const std::string& body = "{}") {
        const ConsoleResponse answer = post("/api/bells/" + action, body);
        EXPECT_EQ(answer.status, 200) << action << " " << body << ": " << answer.body;
        return parsed(answer).as_object();
    }

    // Stub for the connected link. The break test uses it so the terminal can answer frames and
    // its link stays up.
    std::shared_ptr<iplib::testing::StubLinkState> terminal;
    // Held in an optional because the window needs a started library. start() emplaces it.
    std::optional<BellsWindow> window;
};

TEST_F(BellsWindowTest, TheTableChangesOnlyInEditModeEachFieldByItsRuleAndEachChangeIsWrittenAtOnce) {
    start();
    json::object shown = state();
    // Outside edit mode the shown day is today. With no day file there are no bells and no next
    // bell.
    EXPECT_EQ(shown["today"], Wednesday);
    EXPECT_EQ(shown["day"], Wednesday);
    EXPECT_EQ(shown["editMode"], false);
    EXPECT_TRUE(shown["bells"].as_array().empty());
    EXPECT_TRUE(shown["next"].is_null());

    // Add, remove and copy are each refused with 409 outside edit mode, and the error names EDIT.
    for (const char* action : {"add", "remove", "copy"}) {
        const ConsoleResponse refused = post(std::string("/api/bells/") + action, "{}");
        EXPECT_EQ(refused.status, 409) << action;
        EXPECT_NE(refused.body.find("EDIT"), std::string::npos) << refused.body;
    }
    // No refused action may create today's day file.
    EXPECT_FALSE(f.configExists(bell_day_file::fileName(Wednesday)));

    act("edit", R"({"on": true})");
    // In edit mode a field edit is still refused while no row is selected.
    EXPECT_EQ(post("/api/bells/field", R"({"field": "time", "value": "1"})").status, 409);  // nothing selected
    // Add selects the new row. Its default values are written to the day file straight away,
    // before any apply.
    shown = act("add");
    EXPECT_EQ(shown["selected"], 0);
    EXPECT_EQ(shown["bells"].at(0), (json::object{{"time", "100000"}, {"reserved", ""}, {"terminal", ""},
                                                   {"output", "1"}, {"delay", "05"}}));
    EXPECT_EQ(readDay(Wednesday).size(), 1u);

    struct Edit {
        const char* field;
        const char* typed;
        const char* kept;
    };
    // Each row gives the typed text and the value kept. The edits run in order, so a later edit to
    // the same field replaces the earlier one. For example, time "8" becomes "800000" and "12:34"
    // becomes "123400", and terminal "12" is padded to "0012".
    const std::vector<Edit> edits = {
        {"time", "8", "800000"},  {"time", "12:34", "123400"}, {"terminal", "12", "0012"},
        {"output", "7", "4"},     {"output", "29", "2"},       {"delay", "0", "05"},
        {"delay", "7", "07"},     {"reserved", "caf\u00e9", "caf\u00e9"},
    };
    for (const Edit& e : edits) {
        shown = act("field", json::serialize(json::object{{"field", e.field}, {"value", e.typed}}));
        EXPECT_EQ(shown["bells"].at(0).at(e.field), json::value(e.kept)) << e.field << " typed " << e.typed;
    }
    // Written at once: the file holds every field (its values keep digits and "/" only).
    EXPECT_EQ(readDay(Wednesday), (BellTable{{"123400", "", "0012", "2", "07"}}));
    // The API answer above showed the text as UTF-8, while the library's table holds the single
    // system byte.
    EXPECT_EQ(f.library->bells().shownTable().at(0).reserved, "caf\xE9");  // kept as the system's byte

    // Apply leaves edit mode and works out the next bell. 12:34:00 is still ahead of the clock's
    // 10:00, so it becomes next.
    shown = act("apply");
    EXPECT_EQ(shown["editMode"], false);
    EXPECT_EQ(shown["next"].at("time"), "123400");
    // After apply, field edits are refused again and the file keeps the applied delay.
    EXPECT_EQ(post("/api/bells/field", R"({"field": "delay", "value": "9"})").status, 409);
    EXPECT_EQ(readDay(Wednesday).at(0).delay, "07");

    act("edit", R"({"on": true})");
    act("remove");
    EXPECT_EQ(readDay(Wednesday), (BellTable{Bell{}}));  // a day's last row stays, blank
}

TEST_F(BellsWindowTest, AnotherDayIsChosenInEditModeAndCopiedToEveryDay) {
    writeDay(Monday, {{"073000", "", "0012", "1", "05"}});
    start();
    // Choosing another day is refused outside edit mode, like the other table actions.
    EXPECT_EQ(post("/api/bells/day", R"({"day": 2})").status, 409);
    act("edit", R"({"on": true})");
    json::object shown = act("day", R"({"day": 2})");
    EXPECT_EQ(shown["day"], Monday);
    EXPECT_EQ(shown["bells"].at(0).at("time"), "073000");
    EXPECT_TRUE(shown["next"].is_null());  // Monday's bells never ring on a Wednesday

    // Copy writes the shown day's table to every day file from FirstDay to LastDay, today's file
    // included.
    act("copy");
    for (int day = bell_day_file::FirstDay; day <= bell_day_file::LastDay; ++day)
        EXPECT_EQ(readDay(day), (BellTable{{"073000", "", "0012", "1", "05"}})) << day;
    // Leaving edit mode shows today again, which now has the copied bell as its next.
    shown = act("edit", R"({"on": false})");
    EXPECT_EQ(shown["day"], Wednesday);
    EXPECT_TRUE(shown["next"].is_null());  // 07:30 has passed
}

TEST_F(BellsWindowTest, TestNowRingsTheNextBellForItsOwnDelayAndIsRefusedWhenNoneIsLeft) {
    writeDay(Wednesday, {{"090000", "", "0012", "1", "05"}, {"100500", "", "0012", "2", "05"}});
    start();
    // The 09:00 bell has already passed at 10:00, so the 10:05 bell is next.
    EXPECT_EQ(state()["next"].at("time"), "100500");
    // TEST NOW queues a single ring for the next bell at once, built from that bell's own delay.
    act("test");
    EXPECT_EQ(rings(), (std::vector<std::string>{"\xDD" "05><T2T05"}));

    f.tick(5 * 60 * 1000 + 2000);  // 10:05:02: the bell has rung (for its delay plus one)
    EXPECT_EQ(rings().back(), "\xDD" "06><T2T06");
    EXPECT_TRUE(state()["next"].is_null());
    // Clearing the queue lets the refused test below prove that it queues nothing.
    queued().clear();
    const ConsoleResponse refused = post("/api/bells/test", "{}");
    EXPECT_EQ(refused.status, 409);
    // With the day's last bell rung, no next bell is left, and TEST NOW is refused with that
    // reason.
    EXPECT_NE(refused.body.find("no bell is left today"), std::string::npos);
    EXPECT_TRUE(rings().empty());
}

TEST_F(BellsWindowTest, TheBreakRingsFromItsTestButtonAndShowsItsCountdown) {
    // The pause file is written before start. The window reports its terminal, its bell and its
    // length, and the countdown starts at that length.
    start("0012\r\n2\r\n3\r\n10\r\n4\r\n");
    json::object shown = act("pause");
    EXPECT_EQ(shown["pause"], (json::object{{"present", true}, {"terminal", "0012"}, {"bell", "2"},
                                            {"length", "10"}, {"countdown", 10}}));
    // The first of the break's two rings is queued as soon as the break starts.
    EXPECT_EQ(rings(), (std::vector<std::string>{"\xDD" "03><T2T03"}));
    // The terminal answers meanwhile, so that its link stays up for the second ring.
    const std::vector<std::string> frames = f.commandFramesOver(*terminal, 10000);
    // Once the 10000 ms have passed, the countdown is shown as null.
    EXPECT_TRUE(state()["pause"].at("countdown").is_null());
    ASSERT_FALSE(frames.empty());
    // The last frame the terminal received carries the second ring of the break.
    EXPECT_NE(frames.back().find("\xDD" "04><T2T04"), std::string::npos);
}

TEST_F(BellsWindowTest, WithoutAPauseTerminalTheBreakIsRefused) {
    start();
    // With no pause file, the break shows present as false, and its action is refused without
    // queuing a ring.
    EXPECT_EQ(state()["pause"].at("present"), false);
    EXPECT_EQ(post("/api/bells/pause", "{}").status, 409);
    EXPECT_TRUE(rings().empty());
}

TEST_F(BellsWindowTest, TheWindowIsShownAndHiddenAndItsLiveStateCarriesTheTableOnlyWhileShown) {
    writeDay(Wednesday, {{"110000", "", "0012", "1", "05"}});
    start();
    // While the window is hidden, its live state leaves the table out.
    EXPECT_FALSE(window->liveState().as_object().contains("bells"));
    act("open");
    // Opening through the API sets the library's own visibility record for the bells window.
    EXPECT_TRUE(f.library->op().visible(Window::Bells));
    EXPECT_EQ(window->liveState().at("bells").as_array().size(), 1u);

    act("edit", R"({"on": true})");
    json::object shown = act("close");  // "CLOSE" leaves edit mode too
    EXPECT_EQ(shown["visible"], false);
    EXPECT_EQ(shown["editMode"], false);

    act("open");
    f.library->processCommandLine("-\x03");  // the customer's software hides the library
    // Visibility follows the library's record, so a hide that arrives over the command line shows
    // in the window's live state.
    EXPECT_EQ(window->liveState().at("visible"), false);
}

TEST_F(BellsWindowTest, ARefusedBodyIsNamedAndChangesNothing) {
    writeDay(Wednesday, {{"110000", "", "0012", "1", "05"}});
    start();
    act("edit", R"({"on": true})");
    act("select", R"({"row": 0})");
    struct Case {
        const char* action;
        const char* body;
        int status;
        const char* says;
    };
    // The value is one byte longer than MaxValueBytes. The case expects the error to name the
    // limit as 256.
    const std::string tooLong(bell_day_file::MaxValueBytes + 1, '1');
    const std::string longBody = R"({"field": "reserved", "value": ")" + tooLong + "\"}";
    // Each case gives the action, the body, the expected status and a fragment of the error text.
    // Bad bodies get 422 and an unknown action gets 404. The largest 64-bit unsigned number must
    // still be refused as out of range for the day, and row -1 must be refused by its range.
    const std::vector<Case> cases = {
        {"edit", R"({"on": "no"})", 422, "\"on\" must be true or false"},
        {"edit", R"({})", 422, "\"on\" is missing"},
        {"edit", R"({"on": false, "force": 1})", 422, "unknown field \"force\""},
        {"day", R"({"day": 0})", 422, "\"day\" must be a whole number from 1 to 7"},
        {"day", R"({"day": 8})", 422, "\"day\" must be a whole number from 1 to 7"},
        {"day", R"({"day": "2"})", 422, "\"day\" must be a whole number"},
        {"day", R"({"day": 2.5})", 422, "\"day\" must be a whole number"},
        {"day", R"({"day": 18446744073709551615})", 422, "\"day\" must be a whole number from 1 to 7"},
        {"select", R"({"row": -1})", 422, "\"row\" must be a whole number from 0 to"},
        {"select", R"({"row": 1})", 422, "no bell at row 1"},
        {"field", R"({"field": "colour", "value": "1"})", 422, "\"field\" must be one of time, reserved"},
        {"field", R"({"field": "time", "value": 8})", 422, "\"value\" must be a text"},
        {"field", R"({"field": "time"})", 422, "\"value\" is missing"},
        {"field", R"({"field": "reserved", "value": "\u4e2d"})", 422, "Windows-1252 cannot write"},
        {"field", longBody.c_str(), 422, "longer than 256"},
        {"add", R"({"row": 0})", 422, "unknown field \"row\""},
        {"test", R"({"now": true})", 422, "unknown field \"now\""},
        {"ring", R"({})", 404, "not found"},
    };
    // Both the shown state and today's file are captured before the cases, to prove afterwards
    // that no refused call changed either.
    const std::string before = get("/api/bells").body;
    const std::string fileBefore = f.readConfig(bell_day_file::fileName(Wednesday));
    for (const Case& c : cases) {
        const ConsoleResponse answer = post(std::string("/api/bells/") + c.action, c.body);
        EXPECT_EQ(answer.status, c.status) << c.action << " " << c.body;
        const std::string said(parsed(answer).at("error").as_string());
        EXPECT_NE(said.find(c.says), std::string::npos) << c.action << " " << c.body << ": " << said;
    }
    EXPECT_EQ(get("/api/bells").body, before);
    EXPECT_EQ(f.readConfig(bell_day_file::fileName(Wednesday)), fileBefore);
    EXPECT_TRUE(rings().empty());
    // A wrong method on a known path answers 405, not 404.
    EXPECT_EQ(requests.handle(request("DELETE", "/api/bells")).status, 405);
    EXPECT_EQ(get("/api/bells/add").status, 405);
}

}  // namespace
}  // namespace iplib::console
