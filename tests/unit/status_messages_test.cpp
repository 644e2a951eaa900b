/*
 * Tests the StatusMessages queue in front of the FILE_MSG folder. add tries to append at once and
 * returns, leaving a failed message waiting. Each tick retries the waiting messages in order, at
 * most one try per tick. A message still unwritten RetryWindowMs after its first try is dropped,
 * logged with its text, and raises folderError. The next message written in time clears
 * folderError. The error start and end are each logged and shown once, and MaxWaiting bounds the
 * queue.
 */
#include "exchange/status_messages.h"

#include "support/link_files_fixture.h"

#include <gtest/gtest.h>

using iplib::StatusMessages;
using iplib::testing::FaultyFileSystem;
using iplib::testing::LinkRig;
using Op = FaultyFileSystem::Op;

namespace {

struct MessageRig : LinkRig {
    MessageRig() { link.start(); }
    // Each simulated millisecond is one tick: the link is polled, then the messages get their
    // retry chance.
    void run(int ms) {
        for (int i = 0; i < ms; ++i) {
            clock.advanceMilliseconds(1);
            link.pollTick(clock.now());
            messages.tick(clock.now());
        }
    }
    std::vector<std::string> written() { return delivered("FILE_MSG"); }

    // The base LinkRig is built before this member, so the link, clock and logs handed in here
    // already exist.
    StatusMessages messages{link, clock, logs};
};

std::string msg(const std::string& body) { return body + "\x03"; }

}  // namespace

TEST(StatusMessages, WrittenAtOnceWhenTheFolderWorks) {
    MessageRig rig;
    rig.messages.add(msg("0012,01-CONNECT"));
    EXPECT_EQ(rig.written(), std::vector<std::string>{msg("0012,01-CONNECT")});
    EXPECT_EQ(rig.messages.waiting(), 0u);
    EXPECT_FALSE(rig.messages.folderError());
}

TEST(StatusMessages, RetriedOnLaterTicksWithinTheWindow) {
    MessageRig rig;
    rig.files.fail(Op::Append, "FILE_MSG");
    rig.messages.add(msg("0012,01-CONNECT"));
    EXPECT_EQ(rig.messages.waiting(), 1u) << "add returns at once instead of holding the thread";

    rig.files.forgetCalls();
    rig.run(1000);
    // 1000 one-millisecond ticks allow at most 1000 appends, which shows the retry happens once
    // per tick and not in a loop.
    EXPECT_LE(rig.files.calls(Op::Append, "FILE_MSG"), 1000u) << "one try a tick at most";
    EXPECT_FALSE(rig.messages.folderError());

    rig.files.healAll();
    rig.run(1);
    EXPECT_EQ(rig.written(), std::vector<std::string>{msg("0012,01-CONNECT")});
    EXPECT_FALSE(rig.messages.folderError());
}

// Timeline: the first message is added at 0 and the second at 1000. After RetryWindowMs-1 ms both
// still wait. One more millisecond ends only the first one's window, so it is dropped. The second
// keeps 1000 ms, and it is written once the folder heals.
TEST(StatusMessages, DroppedAfterOnePointFiveSecondsWithTheFolderErrorUntilTheNextGoodWrite) {
    MessageRig rig;
    rig.files.fail(Op::Append, "FILE_MSG");
    rig.messages.add(msg("0012,01-CONNECT"));
    rig.run(1000);
    rig.messages.add(msg("0012,02-CLOSE"));  // its own window runs 1.5 s from here
    rig.run(StatusMessages::RetryWindowMs - 1000 - 1);
    EXPECT_EQ(rig.messages.waiting(), 2u);
    EXPECT_FALSE(rig.messages.folderError());

    rig.run(1);  // 1.5 s after the first one's first try
    EXPECT_EQ(rig.messages.waiting(), 1u);
    EXPECT_TRUE(rig.messages.folderError());

    rig.files.healAll();
    rig.run(1);
    EXPECT_EQ(rig.written(), std::vector<std::string>{msg("0012,02-CLOSE")});
    EXPECT_FALSE(rig.messages.folderError()) << "the next message written in time clears it";
}

TEST(StatusMessages, AllExpiredMessagesGoAndTheFlagStaysWhileTheFolderFails) {
    MessageRig rig;
    rig.files.fail(Op::Append, "FILE_MSG");
    for (const char* m : {"0001,01-CONNECT", "0002,01-CONNECT", "0003,01-CONNECT"}) rig.messages.add(msg(m));
    rig.run(StatusMessages::RetryWindowMs);
    EXPECT_EQ(rig.messages.waiting(), 0u);
    EXPECT_TRUE(rig.messages.folderError());
    rig.messages.add(msg("0004,01-CONNECT"));
    EXPECT_TRUE(rig.messages.folderError()) << "not written yet: the error still shows";
    rig.files.healAll();
    rig.run(1);
    EXPECT_FALSE(rig.messages.folderError());
    EXPECT_EQ(rig.written(), std::vector<std::string>{msg("0004,01-CONNECT")});
}

// After the heal, add writes the two waiting messages first and then its own message, all within
// the same call and with no tick.
TEST(StatusMessages, OrderIsKeptAcrossRetries) {
    MessageRig rig;
    rig.files.fail(Op::Append, "FILE_MSG");
    rig.messages.add(msg("0012,01-CONNECT"));
    rig.messages.add(msg("0012,03-ERR[10054]:Connection reset by peer"));
    rig.run(10);
    rig.files.healAll();
    // Added while two wait: written behind them, by this very call.
    rig.messages.add(msg("0012,02-CLOSE"));
    EXPECT_EQ(rig.written(), (std::vector<std::string>{msg("0012,01-CONNECT"),
                                                       msg("0012,03-ERR[10054]:Connection reset by peer"),
                                                       msg("0012,02-CLOSE")}));
    EXPECT_EQ(rig.messages.waiting(), 0u);
}

// With the clock moved back an hour, RetryWindowMs+1 ticks still expire the message, so the window
// is not stretched by the jump.
TEST(StatusMessages, ClockSetBackDoesNotHoldAMessageForTheJump) {
    MessageRig rig;
    rig.files.fail(Op::Append, "FILE_MSG");
    rig.messages.add(msg("0012,01-CONNECT"));
    rig.clock.advanceSeconds(-3600);
    rig.run(StatusMessages::RetryWindowMs + 1);  // the window starts again at the jump
    EXPECT_EQ(rig.messages.waiting(), 0u);
    EXPECT_TRUE(rig.messages.folderError());
}

// The folder fails through two rounds of drops, yet the error text is logged only once. After the
// heal, two good writes log "works again" once, leaving exactly two display lines: the start and
// the end.
TEST(StatusMessages, FolderErrorIsShownAndLoggedOnceWhenItStartsAndOnceWhenItEnds) {
    MessageRig rig;
    rig.files.fail(Op::Append, "FILE_MSG");
    for (const char* m : {"0001,01-CONNECT", "0002,01-CONNECT", "0003,02-CLOSE"}) rig.messages.add(msg(m));
    rig.run(3 * StatusMessages::RetryWindowMs);
    rig.messages.add(msg("0004,01-CONNECT"));
    rig.run(3 * StatusMessages::RetryWindowMs);
    EXPECT_EQ(rig.errorsHolding(StatusMessages::FolderErrorText), 1u);
    // Every message dropped leaves a line that holds it.
    for (const char* m : {"0001,01-CONNECT", "0002,01-CONNECT", "0003,02-CLOSE", "0004,01-CONNECT"})
        EXPECT_EQ(rig.errorsHolding("DROPPED: " + msg(m)), 1u) << m;

    rig.files.healAll();
    rig.messages.add(msg("0005,01-CONNECT"));
    rig.messages.add(msg("0006,01-CONNECT"));
    EXPECT_EQ(rig.errorsHolding("works again"), 1u);
    ASSERT_EQ(rig.op.errorDisplay().size(), 2u);
    EXPECT_NE(rig.op.errorDisplay()[0].find(StatusMessages::FolderErrorText), std::string::npos);
    EXPECT_NE(rig.op.errorDisplay()[1].find("works again"), std::string::npos);
}

// Filling the queue to MaxWaiting raises no error yet. The next add leaves the count at
// MaxWaiting, raises the flag, and logs one line holding the new message.
TEST(StatusMessages, AMessageBeyondTheBoundIsDroppedWithALineThatHoldsIt) {
    MessageRig rig;
    rig.files.fail(Op::Append, "FILE_MSG");
    for (std::size_t i = 0; i < StatusMessages::MaxWaiting; ++i) rig.messages.add(msg("0001,01-CONNECT"));
    EXPECT_FALSE(rig.messages.folderError());
    rig.messages.add(msg("0002,02-CLOSE"));
    EXPECT_EQ(rig.messages.waiting(), StatusMessages::MaxWaiting);
    EXPECT_TRUE(rig.messages.folderError());
    EXPECT_EQ(rig.errorsHolding("0002,02-CLOSE"), 1u);
}
