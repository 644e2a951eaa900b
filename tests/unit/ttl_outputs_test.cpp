// The outputs test of the main window: every switch is one command line to "*".
#include "network/ttl_outputs.h"

#include "support/library_fixture.h"
#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

using Lines = std::vector<std::string>;

// Turns a byte code into the one-character command text that sent() returns for it.
std::string byte(unsigned value) { return std::string(1, static_cast<char>(value)); }

// TtlOutputs sends through the harness's dispatcher, and terminal 1 is added before any test uses
// the outputs.
struct TtlHarness : testing::ExchangeHarness {
    TtlOutputs ttl{dispatcher};
    TtlHarness() { addTerminal(1, true); }
    // The command texts sent to "*" since the last call.
    Lines sent() {
        Lines texts;
        for (const auto& command : registry.broadcastQueue()) {
            EXPECT_EQ(command.target, "*");
            texts.push_back(command.text);
        }
        // Clearing the queue is what lets each call return only what came since the previous call;
        // without it every expectation would also see earlier commands.
        registry.broadcastQueue().clear();
        return texts;
    }
};

TEST(TtlOutputs, EachFlagSendsItsOnAndOffCodeOnlyWhenItChanges) {
    TtlHarness h;
    // Row n holds output n's on code, then its off code.
    const unsigned codes[4][2] = {{0xC1, 0xC4}, {0xC0, 0xC3}, {0xE2, 0xE3}, {0xE4, 0xE5}};
    for (int output = 0; output < 4; ++output) {
        h.ttl.setTtl(output, true);
        // The second true changes nothing, so it must send nothing: the expectation allows exactly
        // one on code and one off code.
        h.ttl.setTtl(output, true);
        h.ttl.setTtl(output, false);
        EXPECT_EQ(h.sent(), (Lines{byte(codes[output][0]), byte(codes[output][1])})) << output;
    }
    // Index 4 is past the four outputs, and nothing is sent.
    h.ttl.setTtl(4, true);
    EXPECT_TRUE(h.sent().empty());
}

TEST(TtlOutputs, TheChaserLightsOneOutputAfterTheOtherEvery300Ms) {
    TtlHarness h;
    std::int64_t now = 5000;
    h.ttl.setChaser(true, now);
    // The first step is due at 5000 + 300 = 5300, so at 5299 nothing is sent yet and dueInMs gives
    // 1.
    h.ttl.tick(now + 299);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.ttl.dueInMs(now + 299), 1);

    // The first step only lights output 0, since nothing was lit; every later step sends the lit
    // output's off code, then the next output's on code, wrapping from output 3 back to output 0.
    const Lines steps[] = {{byte(0xC1)},
                           {byte(0xC4), byte(0xC0)},
                           {byte(0xC3), byte(0xE2)},
                           {byte(0xE3), byte(0xE4)},
                           {byte(0xE5), byte(0xC1)}};
    for (const auto& step : steps) {
        now += 300;
        h.ttl.tick(now);
        EXPECT_EQ(h.sent(), step);
        int on = 0;
        // After every step exactly one output reads as lit.
        for (int output = 0; output < 4; ++output) on += h.ttl.ttl(output);
        EXPECT_EQ(on, 1);
    }
    // Stopped and started again, it goes on where it was (TTL 1 is on, TTL 2 is next).
    h.ttl.setChaser(false, now);
    // A stopped chaser has no due time, reported as INT64_MAX.
    EXPECT_EQ(h.ttl.dueInMs(now), INT64_MAX);
    h.ttl.tick(now + 1000);
    EXPECT_TRUE(h.sent().empty());
    h.ttl.setChaser(true, now + 1000);
    // Restarted at now + 1000, the first step falls due a full period later and goes on from
    // output 0, which is lit, to output 1.
    h.ttl.tick(now + 1300);
    EXPECT_EQ(h.sent(), (Lines{byte(0xC4), byte(0xC0)}));
}

TEST(TtlOutputs, ALateTickMakesOneStepAndTheNextComesAPeriodLater) {
    TtlHarness h;
    h.ttl.setChaser(true, 0);
    // Six periods have passed since the start at 0, yet only one step is made, and the next one
    // falls due 300 ms after this tick.
    h.ttl.tick(2000);
    EXPECT_EQ(h.sent().size(), 1u);
    EXPECT_EQ(h.ttl.dueInMs(2000), 300);
}

TEST(TtlOutputs, TheExpanderStepsThroughItsOutputsAfterAnAllOff) {
    TtlHarness h;
    const std::string allOff = byte(0xE7) + "990";
    for (const char* output : {"01", "02", "03"}) {
        EXPECT_EQ(h.ttl.expanderStepCaption(), output);
        h.ttl.pressExpanderStep();
        EXPECT_EQ(h.sent(), (Lines{allOff, byte(0xE7) + output + "1"}));
    }
    for (int press = 4; press <= 24; ++press) h.ttl.pressExpanderStep();
    EXPECT_EQ(h.sent().back(), byte(0xE7) + "241");
    h.ttl.pressExpanderStep();  // the 25th
    EXPECT_EQ(h.sent(), (Lines{allOff, byte(0xE7) + "011"}));

    h.ttl.pressExpanderStep();
    h.ttl.clickExpanderFrame();
    EXPECT_EQ(h.ttl.expanderStepCaption(), "01");
    h.sent();
    h.ttl.setExpanderAll(true);
    h.ttl.setExpanderAll(false);
    EXPECT_EQ(h.sent(), (Lines{byte(0xE7) + "991", allOff}));
}

TEST(TtlOutputs, TheLibraryWakesForTheChaserAndItsLinesReachEveryTerminal) {
    testing::LibraryFixture f;
    f.startWith({"0001,127.0.1.1,1024,=X,0,Ethernet", "0002,127.0.1.2,1024,=X,0,Ethernet"});
    f.tick(500);
    Library& library = *f.library;
    ASSERT_GT(library.mainCycleDueInMs(), TtlOutputs::ChaserPeriodMs);  // the next second
    library.ttlOutputs().setChaser(true, f.clock.steadyMilliseconds());
    // Starting the chaser pulls the library's next main cycle in to one chaser period.
    EXPECT_EQ(library.mainCycleDueInMs(), TtlOutputs::ChaserPeriodMs);

    f.connect("127.0.1.1");
    f.connect("127.0.1.2");
    // One period later, each connected terminal's transmit queue holds output 0's on code exactly
    // once, so the "*" broadcast reaches both slots.
    f.tick(300);
    for (int slot : {0, 1}) {
        const auto& queue = library.registry().state(slot).transmit.queue;
        EXPECT_EQ(std::count_if(queue.begin(), queue.end(), [](const QueuedCommand& c) { return c.text == byte(0xC1); }),
                  1)
            << slot;
    }
}

}  // namespace
}  // namespace iplib
