// The card validation and packet search-and-replace windows over a whole library: what
// they show of their lists (texts converted from the system's bytes), "Synchronize now",
// the double click, and bodies refused without any change.
#include "console/packet_replace_window.h"
#include "console/validation_window.h"

#include "support/console_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace iplib::console {
namespace {

namespace json = boost::json;
using iplib::testing::ConsoleFixture;

// start() is kept out of the constructor so a test can write the list files before the library
// loads them.
class ListWindowsTest : public ::testing::Test, public ConsoleFixture {
protected:
    void start() {
        f.startWith({"0012,127.0.0.5,1024,=X,0,Ethernet"});
        validation.emplace(*f.library);
        replace.emplace(*f.library);
        requests.addModule(*validation);
        requests.addModule(*replace);
    }
    void writeConfig(const std::string& name, const std::string& bytes) {
        f.root.write("VESKAL.CFG/TCP_LIB_IP/" + name, bytes);
    }
    // Posts an empty body that must be accepted and returns the parsed window state.
    json::object postOk(const std::string& target) {
        const ConsoleResponse answer = post(target, "{}");
        EXPECT_EQ(answer.status, 200) << target << ": " << answer.body;
        return parsed(answer).as_object();
    }

    std::optional<ValidationWindow> validation;
    std::optional<PacketReplaceWindow> replace;
};

TEST_F(ListWindowsTest, TheValidationListIsShownAsReadAndReadAgainOnSynchronizeAndOnTheDoubleClick) {
    // The file holds a comment line starting with ', a door delay setting, a message line and a
    // card whose name starts with the Windows-1252 byte 0xC9.
    writeConfig("VeskalLibVal.txt", "' the site's cards\r\n$DOOR_DELAY$,5\r\n$MSG_FOUND$,Bonjour $USRNAME$\r\n"
                                    "1234,\xC9mile Zola,\r\n");
    start();
    const std::string path = f.configFolder() + "VeskalLibVal.txt";
    json::object shown = parsed(get("/api/validation")).as_object();
    // Validation is on because the file exists, and doorDelay is taken from the $DOOR_DELAY$ line.
    EXPECT_EQ(shown["on"], true);
    EXPECT_EQ(shown["path"], json::value(path));
    EXPECT_EQ(shown["doorDelay"], 5);
    EXPECT_EQ(shown["bridgeMode"], false);
    EXPECT_EQ(shown["punchLog"], false);
    // The list opens with the sync line and the file line. Neither the comment nor the door delay
    // line appears, and the card's 0xC9 byte is shown as the UTF-8 É.
    EXPECT_EQ(shown["list"], (json::array{"*Last sync: Date:09-12-2026 Time:10:00:00 Records:2", "Fichier: " + path,
                                          "$MSG_FOUND$,Bonjour $USRNAME$", "1234,\u00c9mile Zola,"}));
    // Live: everything but the list, whose first line says when it changed.
    const json::value live = validation->liveState();
    EXPECT_FALSE(live.as_object().contains("list"));
    EXPECT_EQ(live.at("lastSync"), "*Last sync: Date:09-12-2026 Time:10:00:00 Records:2");

    // The double click reads only a changed file; "Synchronize now" reads it anyway.
    f.clock.advanceMilliseconds(2000);
    // The file has not changed, so the double click keeps the old sync time even two seconds
    // later.
    EXPECT_EQ(postOk("/api/validation/load")["lastSync"], "*Last sync: Date:09-12-2026 Time:10:00:00 Records:2");
    // Synchronize rereads the unchanged file anyway, and the sync time moves to the current clock.
    EXPECT_EQ(postOk("/api/validation/synchronize")["lastSync"],
              "*Last sync: Date:09-12-2026 Time:10:00:02 Records:2");
    writeConfig("VeskalLibVal.txt", "$MODE_BRIDGE_ON$\r\n1234,Emile,0012-2\r\n5678,Zoe,*\r\n");
    f.clock.advanceMilliseconds(1000);
    // The file has changed this time, so the double click reads it. The bridge mode line sets
    // bridgeMode, and the sync time is three seconds after loading.
    shown = postOk("/api/validation/load");
    EXPECT_EQ(shown["bridgeMode"], true);
    EXPECT_EQ(shown["list"].as_array().size(), 4u);
    EXPECT_EQ(shown["lastSync"], "*Last sync: Date:09-12-2026 Time:10:00:03 Records:2");
}

TEST_F(ListWindowsTest, WithoutItsFileValidationIsShownOff) {
    start();
    // Without the file, validation is off and its path is empty, while file still names where the
    // list is looked for.
    const json::object shown = postOk("/api/validation/synchronize");
    EXPECT_EQ(shown.at("on"), false);
    EXPECT_EQ(shown.at("path"), "");
    EXPECT_EQ(shown.at("file"), json::value(f.configFolder() + "VeskalLibVal.txt"));
    EXPECT_TRUE(shown.at("list").as_array().empty());
}

TEST_F(ListWindowsTest, ThePacketReplacePairsAreShownWithTheTimeOfTheLastLoadAndKeptWhenTheFileGoes) {
    // A comment line and two pairs. The second pair holds the Windows-1252 byte 0xE9.
    writeConfig("SEARCH_REPLACE_PAQ.TXT", "' badges\r\n4711,9\r\nabc,d\xE9\x66\r\n");
    start();
    const std::string path = f.configFolder() + "SEARCH_REPLACE_PAQ.TXT";
    json::object shown = parsed(get("/api/packet-replace")).as_object();
    EXPECT_EQ(shown["path"], json::value(path));
    EXPECT_EQ(shown["lastLoad"], "10:00:00 09-12-2026");
    EXPECT_EQ(shown["reloading"], true);
    // The pairs are shown in upper case, and the system byte is converted to UTF-8. For example,
    // "abc,d\xE9f" is shown as "ABC,DéF", with the é left as it was.
    EXPECT_EQ(shown["pairs"], (json::array{"4711,9", "ABC,D\u00e9F"}));
    // The live state carries only the pair count, not the pairs.
    EXPECT_EQ(replace->liveState().at("count"), 2);
    EXPECT_FALSE(replace->liveState().as_object().contains("pairs"));

    f.clock.advanceMilliseconds(5000);
    // Synchronize reloads the existing file and stamps the clock's new time.
    EXPECT_EQ(postOk("/api/packet-replace/synchronize")["lastLoad"], "10:00:05 09-12-2026");
    f.removeConfig("SEARCH_REPLACE_PAQ.TXT");
    shown = postOk("/api/packet-replace/synchronize");
    // Once the file is gone, reloading turns false.
    EXPECT_EQ(shown["reloading"], false);
    EXPECT_EQ(shown["pairs"].as_array().size(), 2u);  // the last list read stays in use
}

TEST_F(ListWindowsTest, ARefusedCallIsNamedAndChangesNothing) {
    writeConfig("VeskalLibVal.txt", "1234,Emile,\r\n");
    writeConfig("SEARCH_REPLACE_PAQ.TXT", "4711,9\r\n");
    start();
    // The clock is moved on, so any refused call that wrongly reread a file would change its time
    // stamp and fail the comparison below.
    f.clock.advanceMilliseconds(2000);
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        int status;
    };
    // The cases cover an unexpected field (422), a wrong method on a known path (405) and an
    // unknown action (404) for both windows.
    const std::vector<Case> cases = {
        {"POST", "/api/validation/synchronize", R"({"force": true})", 422},
        {"POST", "/api/validation/load", R"({"x": 1})", 422},
        {"POST", "/api/packet-replace/synchronize", R"({"now": 1})", 422},
        {"GET", "/api/validation/synchronize", "", 405},
        {"POST", "/api/validation", "{}", 405},
        {"POST", "/api/packet-replace", "{}", 405},
        {"POST", "/api/validation/erase", "{}", 404},
        {"POST", "/api/packet-replace/erase", "{}", 404},
    };
    const std::string validationBefore = get("/api/validation").body;
    const std::string replaceBefore = get("/api/packet-replace").body;
    for (const Case& c : cases) {
        // The request is sent through the router so each case can use its own method.
        const ConsoleResponse answer = requests.handle(request(c.method, c.target, c.body));
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << " " << c.body;
        EXPECT_NE(answer.body.find("\"error\""), std::string::npos) << answer.body;
    }
    EXPECT_EQ(get("/api/validation").body, validationBefore);
    EXPECT_EQ(get("/api/packet-replace").body, replaceBefore);
}

}  // namespace
}  // namespace iplib::console
