/*
 * Runs checkConfiguration over a temporary site that CheckedSite fills with TCPIP.CFG, SETUP.CFG
 * and LINK.CFG under VESKAL.CFG/TCP_LIB_IP/. Each problem's printed form, "file:line: severity:
 * text", is compared with the expected list. CheckedSite supplies the real file system, drive
 * paths rooted at the temporary folder, a writability probe the test can switch off, and a zone
 * database. The tests cover a clean site, one faulty terminal line at a time, out-of-range
 * settings, the lower number limit of one mode, and that checking changes nothing on disk.
 */
#include "app/config_check.h"

#include "platform/file_system.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace iplib {
namespace {

std::string terminalList(const std::vector<std::string>& terminals) {
    std::string list = "VIDE\r\n 10 \r\n";
    for (int i = 0; i < 12; ++i) list += " 0 \r\n";
    list += " 0 \r\n";
    for (const auto& t : terminals) list += t + "\r\n";
    return list;
}

// One site per test; root is the temporary folder, and writable is what the folder probe answers.
struct CheckedSite {
    testing::TempFolder root;
    RealFileSystem files;
    bool writable = true;
    SystemZones zones{"UTC"};

    std::string config() const { return "VESKAL.CFG/TCP_LIB_IP/"; }
    void write(const std::string& name, const std::string& content) { root.write(config() + name, content); }

    // The environment is rebuilt for each call, and folderWritable reads writable at call time, so
    // a change between checks is seen. An empty command line is parsed as the default options.
    ConfigCheckResult check(const std::string& commandLine = "") {
        const ConfigCheckEnvironment env{.files = files,
                                         .paths = DrivePaths(root.path()),
                                         .programFolder = root.path() + "program/",
                                         .folderWritable = [this](const std::string&) { return writable; },
                                         .zones = zones};
        return checkConfiguration(StartOptions::parse(commandLine), env);
    }
};

// Flattens the problems to their printed lines so a whole list compares in one expectation.
std::vector<std::string> printed(const ConfigCheckResult& result) {
    std::vector<std::string> lines;
    for (const auto& p : result.problems) lines.push_back(p.printed());
    return lines;
}

// Two terminals share an address on different ports, and zones are given as 0, an offset and a
// name; none of this is a problem. The report then ends with "configuration OK".
TEST(ConfigCheck, ACleanSiteHasNothingToReport) {
    CheckedSite site;
    site.write("TCPIP.CFG", terminalList({"0001,127.0.0.2,1024,=WAIT FOR THE ANSWER,0,Ethernet",
                                          "0002,127.0.0.3,1024,=X,-05:00,Cellular",
                                          "0003,127.0.0.3,1025,=X,Europe/Paris,RQ05T"}));
    site.write("SETUP.CFG", "4\r\n0\r\n\r\n\r\n10024\r\n\r\n0\r\n");
    const auto result = site.check();
    EXPECT_TRUE(printed(result).empty()) << ::testing::PrintToString(printed(result));
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(configCheckReport(result).back(), "configuration OK");
}

TEST(ConfigCheck, EachBrokenFieldIsReportedWithItsFileAndLine) {
    struct Case {
        std::string terminal;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"0001,127.0.0.9,1024,=X,0,Ethernet", "TCPIP.CFG:17: error: terminal number 0001 is already on line 16 (only one of them can be reached)"},
        {"0000,127.0.0.9,1024,=X,0,Ethernet", "TCPIP.CFG:17: error: terminal number \"0000\" is not between 1 and 9999"},
        {"0002,127.0.0.9,http,=X,0,Ethernet", "TCPIP.CFG:17: error: port \"http\" is not a port number (1 to 65535)"},
        {"0002,127.0.0.2,1024,=X,0,Ethernet", "TCPIP.CFG:17: error: address 127.0.0.2 and port 1024 are already used on line 16"},
        {"0002,127.0.0.9,1024,=X,Mars/Olympus,Ethernet",
         "TCPIP.CFG:17: error: time zone \"Mars/Olympus\" is not in the time-zone database; the terminal's clock is left unshifted"},
        {"0002,127.0.0.9,1024,=X,25:00,Ethernet",
         "TCPIP.CFG:17: error: time zone \"25:00\" is not an offset hh:mm (hours 0 to 23, minutes 0 to 59)"},
        {"0002,127.0.0.9,1024,=X,0,Modem", "TCPIP.CFG:17: error: type \"Modem\" is not Ethernet, Cellular, QBX-Vorlindex or RQ05T"},
        {"0002,127.0.0.9,1024", "TCPIP.CFG:17: error: terminal line needs six fields (number,address,port,=state,zone,type): 0002,127.0.0.9,1024"},
    };
    for (const auto& c : cases) {
        CheckedSite site;
        site.write("TCPIP.CFG", terminalList({"0001,127.0.0.2,1024,=X,0,Ethernet", c.terminal}));
        const auto result = site.check();
        EXPECT_EQ(printed(result), std::vector<std::string>{c.expected}) << c.terminal;
        EXPECT_TRUE(result.hasError());
    }
}

TEST(ConfigCheck, SettingsOutOfRangeAndTheLinkFolder) {
    CheckedSite site;
    site.write("TCPIP.CFG", terminalList({}));
    site.write("SETUP.CFG", "2\r\nyes\r\n\r\n\r\n70000\r\n\r\n1\r\n");
    site.write("LINK.CFG", "False\r\nTrue\r\n 1 \r\nC:\\SHARE\\LINK\\\r\n");
    auto result = site.check();
    EXPECT_EQ(printed(result),
              (std::vector<std::string>{"SETUP.CFG:1: warning: answer timeout 2 is read as 3 (tenths of a second)",
                                        "SETUP.CFG:2: error: fingerprint switch \"yes\" is not 0 or 1",
                                        "SETUP.CFG:5: error: call-in port \"70000\" is not a port number (1 to 65535)",
                                        "LINK.CFG:4: error: link folder " + site.root.path() + "SHARE/LINK/ does not exist"}));

    std::filesystem::create_directories(site.root.path() + "SHARE/LINK");
    site.writable = false;
    result = site.check();
    EXPECT_EQ(printed(result).back(), "LINK.CFG:4: error: link folder " + site.root.path() + "SHARE/LINK/ cannot be written by this user");
}

// With a 1 on SETUP.CFG's seventh line instead of 0, the highest terminal number drops from 9999
// to 8999, so 9500 is refused.
TEST(ConfigCheck, TheInternetCloudModeLowersTheLimitOfNumbers) {
    CheckedSite site;
    site.write("SETUP.CFG", "4\r\n0\r\n\r\n\r\n10024\r\n\r\n1\r\n");
    site.write("TCPIP.CFG", terminalList({"9500,127.0.0.2,1024,=X,0,Ethernet"}));
    EXPECT_EQ(printed(site.check()), std::vector<std::string>{"TCPIP.CFG:16: error: terminal number \"9500\" is not between 1 and 8999"});
}

// Collects every path under root, recursively, so comparing two sets catches any file or folder
// created or removed.
std::set<std::string> everything(const std::string& root) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) names.insert(e.path().string());
    return names;
}

// A site with no configuration folder gives no error, and a /CURDIR naming a missing folder gives
// only that error. Neither check adds or removes any path under the root.
TEST(ConfigCheck, ChangesNoFileAndCreatesNoFolder) {
    CheckedSite site;
    const auto before = everything(site.root.path());
    auto result = site.check();
    EXPECT_FALSE(result.hasError());  // a first start would create the folder
    EXPECT_EQ(everything(site.root.path()), before);

    result = site.check("/CURDIR[C:\\ELSEWHERE\\]");
    EXPECT_EQ(printed(result), std::vector<std::string>{site.root.path() + "ELSEWHERE/: error: configuration folder does not exist"});
    EXPECT_EQ(everything(site.root.path()), before);
}

}  // namespace
}  // namespace iplib
