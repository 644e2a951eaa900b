// The program under a service manager: the notification protocol, the journal's
// priorities, and the program's own long options.
#include "platform/event_loop.h"
#include "platform/service_manager.h"
#include "support/notify_socket.h"
#include "system/program_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace iplib::test {
namespace {

using testing::NotifySocket;

// The manager's socket is placed inside the program root.
std::string notifyPath(const ProgramRoot& root) { return root.root() + "notify.sock"; }

// NotifySocket plays the service manager. NOTIFY_SOCKET points the program at it, and
// WATCHDOG_USEC sets a watchdog interval of one second.
TEST(Service, TellsTheManagerReadyAliveAndStopping) {
    ProgramRoot root;
    root.writeTerminalList({terminalLine("0001", "127.0.0.2", 1024)});
    NotifySocket manager(notifyPath(root));
    auto options = ProgramProcess::onRoot(root.root());
    options.environment["NOTIFY_SOCKET"] = manager.path();
    options.environment["WATCHDOG_USEC"] = "1000000";
    ProgramProcess program(options);

    ASSERT_TRUE(manager.waitFor("READY=1", Patience)) << program.tail();
    // Half the interval: about six in three seconds; never silent for the interval.
    int alive = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    // Each receive waits up to 1.5 s, and messages other than WATCHDOG=1 are ignored.
    while (std::chrono::steady_clock::now() < until)
        if (auto m = manager.receive(1500ms); m && m->text == "WATCHDOG=1") ++alive;
    // The bounds are wide around the expected six messages, so scheduling jitter does not fail the
    // test.
    EXPECT_GE(alive, 3);
    EXPECT_LE(alive, 10);

    // Asking the program to end must produce STOPPING=1 and then a clean exit code 0.
    program.requestEnd();
    EXPECT_TRUE(manager.waitFor("STOPPING=1", Patience));
    EXPECT_EQ(program.waitForExit(), 0);
}

// Runs ServiceWatchdog in this process on its own event thread with a 400 ms interval, and calls
// ServiceManager::notify directly, so NOTIFY_SOCKET is set here.
TEST(Service, AStuckEventThreadStopsTheWatchdogMessages) {
    TempFolder folder;
    NotifySocket manager(folder.path() + "notify.sock");
    ::setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
    EventLoop loop;
    ServiceWatchdog watchdog(loop, 400ms, [] { ServiceManager::notify("WATCHDOG=1"); });
    // Posted, so that start runs on the event thread rather than on the test thread.
    loop.post([&] { watchdog.start(); });
    std::thread eventThread([&] { loop.run(); });

    // Two messages show the watchdog is ticking before the event thread is blocked.
    ASSERT_TRUE(manager.waitFor("WATCHDOG=1", Patience));
    ASSERT_TRUE(manager.waitFor("WATCHDOG=1", Patience));
    const auto stuckAt = std::chrono::steady_clock::now();
    // Blocks the event thread for 1.2 s, longer than three watchdog intervals.
    loop.post([] { std::this_thread::sleep_for(1200ms); });
    // What was already on its way may still come; then nothing while the thread is stuck.
    std::optional<NotifySocket::Message> next;
    // Skips messages stamped within 100 ms of the block. The first later message must come at
    // least 1.1 s after it, showing nothing was sent while the thread was stuck.
    do next = manager.receive(Patience);
    while (next && next->at < stuckAt + 100ms);
    ASSERT_TRUE(next);  // and the messages come back once the thread is free
    EXPECT_GE(next->at - stuckAt, 1100ms);

    // The loop is stopped before joining, and the variable is removed so that later tests in the
    // process do not inherit it.
    loop.stop();
    eventThread.join();
    ::unsetenv("NOTIFY_SOCKET");
}

// Checks only positions 0 and 2 of each line for '<' and '>'. An empty or short line fails.
bool everyLineHasAPriority(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() < 3 || line[0] != '<' || line[2] != '>') return false;
    return true;
}

TEST(Service, OutputLinesCarryTheirPriorityOnlyWhenTheyGoToTheJournal) {
    // Runs the same scenario twice with a fresh root each time: once with output marked as the
    // journal and once without.
    for (const bool journal : {true, false}) {
        ProgramRoot root;
        root.writeTerminalList({terminalLine("0001", "127.0.0.2", 1024)});
        // A link folder that does not exist: the library reports it as an error.
        root.writeConfigFile("LINK.CFG", "False\r\nTrue\r\n 1 \r\n" + root.root() + "missing/\r\n");
        auto options = ProgramProcess::onRoot(root.root());
        options.outputIsJournal = journal;
        ProgramProcess program(options);
        ASSERT_TRUE(program.waitUntilRunning()) << program.tail();
        // Waits until the folder error shows up in the output, so that the output checked after
        // terminate holds both the error and the startup line.
        ASSERT_TRUE(eventually([&] { return program.output().find("Can not write to this folder") != std::string::npos; }))
            << program.tail();
        program.terminate();
        const std::string output = program.output();
        if (journal) {
            EXPECT_TRUE(everyLineHasAPriority(output)) << output;
            // In journal mode the error carries priority 3 and the running message carries
            // priority 6.
            EXPECT_NE(output.find("<3>[error"), std::string::npos) << output;
            EXPECT_NE(output.find("<6>IP library running"), std::string::npos) << output;
        } else {
            // Outside the journal, no line carries a priority prefix.
            EXPECT_EQ(output.find("<3>"), std::string::npos) << output;
            EXPECT_EQ(output.find("<6>"), std::string::npos) << output;
        }
    }
}

TEST(Service, VersionAndConfigurationCheckEndAtOnce) {
    ProgramRoot root;
    auto options = ProgramProcess::onRoot(root.root());
    options.arguments = {"--version"};
    {
        ProgramProcess program(options);
        EXPECT_EQ(program.waitForExit(), 0);
        // rfind starting at position 0 is a prefix test: the output must begin with "iplib ".
        EXPECT_EQ(program.output().rfind("iplib ", 0), 0u) << program.output();
    }

    // Two entries share terminal number 0001, so the check exits 1 and names both lines of the
    // file.
    root.writeTerminalList({terminalLine("0001", "127.0.0.2", 1024), terminalLine("0001", "127.0.0.3", 1024)});
    options.arguments = {"--check-config"};
    {
        ProgramProcess program(options);
        EXPECT_EQ(program.waitForExit(), 1);
        EXPECT_NE(program.output().find("TCPIP.CFG:17: error: terminal number 0001 is already on line 16"), std::string::npos)
            << program.output();
    }

    // `options` still carries --check-config. With distinct terminal numbers the same check exits
    // 0.
    root.writeTerminalList({terminalLine("0001", "127.0.0.2", 1024), terminalLine("0002", "127.0.0.3", 1024)});
    {
        ProgramProcess program(options);
        EXPECT_EQ(program.waitForExit(), 0) << program.output();
        EXPECT_NE(program.output().find("configuration OK"), std::string::npos) << program.output();
    }
}

}  // namespace
}  // namespace iplib::test
