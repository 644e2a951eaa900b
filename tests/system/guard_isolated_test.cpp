// The loopback guard in front of the real sockets, shown with addresses outside
// 127.0.0.0/8. Such an address is handed to a real socket only here, inside a network
// namespace without interfaces, where nothing can leave the computer even if the guard
// failed. The decision itself is tested as a pure function in loopback_guard_test.cpp.
#include "platform/asio_network.h"

#include "support/isolated_network.h"
#include "system/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <optional>
#include <vector>

using namespace std::chrono_literals;
using namespace iplib;
using iplib::test::runUntil;

namespace {

int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

// Runs only inside a namespace without interfaces: disabled in the normal run, where
// IsolatedNetwork below runs it in such a namespace, and skipped anywhere else.
struct DISABLED_GuardWithoutNetwork : ::testing::Test {
    void SetUp() override {
        if (!iplib::testing::onlyLoopbackInterface())
            GTEST_SKIP() << "this computer has network interfaces: run inside an empty network namespace";
        ASSERT_TRUE(iplib::testing::bringLoopbackUp());
    }

    EventLoop loop;
    std::vector<std::string> refusals;
    AsioNetwork network{loop, LoopbackGuard(true), [this](const std::string& line) { refusals.push_back(line); }};
};

}  // namespace

TEST_F(DISABLED_GuardWithoutNetwork, ConnectOutsideIsRefusedBeforeAnySocketExists) {
    auto link = network.makeTcpLink();
    std::optional<SocketError> error;
    link->setHandlers({{}, {}, {}, [&](const SocketError& e) { error = e; }});
    const int descriptorsBefore = openDescriptorCount();
    link->connect("10.1.2.3", 1024);
    // No socket was made: nothing could have left this computer.
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("10.1.2.3:1024"), std::string::npos);
    EXPECT_FALSE(error);  // delivered later, from the loop
    ASSERT_TRUE(runUntil(loop, [&] { return error.has_value(); }));
    EXPECT_EQ(error->number, 10051);
    EXPECT_EQ(error->description, "Network is unreachable");
    EXPECT_EQ(link->state(), SocketState::Error);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);

    // A close before the error is delivered means no error at all.
    std::optional<SocketError> quiet;
    link->setHandlers({{}, {}, {}, [&](const SocketError& e) { quiet = e; }});
    link->connect("192.168.1.20", 1024);
    link->close();
    bool settled = false;
    OneShotTimer after(loop);
    after.start(20ms, [&] { settled = true; });
    ASSERT_TRUE(runUntil(loop, [&] { return settled; }));
    EXPECT_FALSE(quiet);
}

TEST_F(DISABLED_GuardWithoutNetwork, DatagramsOutsideAreDroppedBeforeAnySocketCall) {
    auto sender = network.makeUdpEndpoint();  // never bound: no socket yet
    const int descriptorsBefore = openDescriptorCount();
    EXPECT_FALSE(sender->sendTo("x", "10.20.30.40", 1024));
    EXPECT_FALSE(sender->sendTo("x", "192.168.1.255", 1027));
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_NE(refusals[0].find("10.20.30.40:1024"), std::string::npos);
    EXPECT_NE(refusals[1].find("192.168.1.255:1027"), std::string::npos);
}

TEST_F(DISABLED_GuardWithoutNetwork, TheBroadcastAddressReachesTheLoopbackBroadcast) {
    std::vector<std::string> received;
    auto listener = network.makeUdpEndpoint();
    ASSERT_TRUE(listener->bind("0.0.0.0", 0, [&](std::string_view bytes, const std::string&, std::uint16_t) {
        received.emplace_back(bytes);
    }));
    auto sender = network.makeUdpEndpoint();
    ASSERT_TRUE(sender->sendTo("hello all", "255.255.255.255", listener->localPort()));
    ASSERT_TRUE(runUntil(loop, [&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], "hello all");
    EXPECT_TRUE(refusals.empty());
}

// The cases above, run where they may run: the normal run re-executes this binary inside
// a namespace without interfaces.
TEST(IsolatedNetwork, GuardCasesPassWhereNothingCanLeaveTheComputer) {
    const auto run = iplib::testing::runInIsolatedNetwork("DISABLED_GuardWithoutNetwork.*");
    if (!run.permitted) GTEST_SKIP() << "unshare is not permitted here: the guard's refusals are not shown";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 3 tests."), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("SKIPPED"), std::string::npos) << run.output;
}
