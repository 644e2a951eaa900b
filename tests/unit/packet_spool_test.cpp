#include "exchange/packet_spool.h"

#include "support/link_files_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using iplib::LinkFileId;
using iplib::PacketRoute;
using iplib::PacketSpool;
using iplib::testing::FaultyFileSystem;
using iplib::testing::LinkRig;
using Op = FaultyFileSystem::Op;

namespace {

struct SpoolRig : LinkRig {
    SpoolRig() {
        link.start();
        spool.setConfigFolder(configFolder);
    }
    // Main-cycle ticks of one millisecond, with the link poll beside them as in the
    // program.
    void run(int ms) {
        for (int i = 0; i < ms; ++i) {
            clock.advanceMilliseconds(1);
            link.pollTick(clock.now());
            spool.tick(clock.now());
        }
    }
    std::vector<std::string> packets() { return delivered("FILE_PAQ"); }
    std::size_t writeTries() { return files.calls(Op::Append, "FILE_PAQ.TMP"); }

    PacketSpool spool{link, files, logs, clock};
};

// The library started again over the rig's folders: new link files and a new spool,
// which takes back what waited.
struct Restarted {
    explicit Restarted(SpoolRig& r, PacketSpool::Limits limits = {})
        : rig(r), spool(link, r.files, r.logs, r.clock, limits) {
        link.setConfigFolder(rig.configFolder);
        link.start();
        spool.setConfigFolder(rig.configFolder);
        spool.restore();
    }
    // Main-cycle ticks, each stepMs after the one before.
    void run(int ticks, int stepMs = 1) {
        for (int t = 0; t < ticks; ++t) {
            rig.clock.advanceMilliseconds(stepMs);
            link.pollTick(rig.clock.now());
            spool.tick(rig.clock.now());
        }
    }

    SpoolRig& rig;
    iplib::LinkFiles link{rig.files, rig.clock, rig.logs, rig.paths};
    PacketSpool spool;
};

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back("0001,\x02PACKET " + std::to_string(i) + "\x03");
    return v;
}

}  // namespace

TEST(PacketSpool, WorkingFolderWritesAtOnceWithoutASpoolFile) {
    SpoolRig rig;
    rig.spool.deliver("0001,\x02" "CARD 1\x03");
    EXPECT_EQ(rig.packets(), std::vector<std::string>{"0001,\x02" "CARD 1\x03"});
    EXPECT_EQ(rig.spool.pending(), 0u);
    EXPECT_FALSE(rig.real.exists(rig.spool.spoolPath()));
    EXPECT_TRUE(rig.logs.errorList().empty());
}

TEST(PacketSpool, FailingFolderKeepsPacketsThenWritesEachOnceInOrder) {
    SpoolRig rig;
    rig.files.fail(Op::Append, "FILE_PAQ");
    const auto sent = numbered(1, 5);
    for (const auto& p : sent) {
        rig.spool.deliver(p);
        rig.run(3);
    }
    EXPECT_EQ(rig.spool.pending(), 5u);
    EXPECT_TRUE(rig.spool.failing());
    EXPECT_EQ(rig.lines(rig.spool.spoolPath()), sent) << "a restart now would lose nothing";
    EXPECT_TRUE(rig.packets().empty());

    // A second of failure costs one try per retry interval, not one per tick or more.
    rig.files.forgetCalls();
    rig.run(1000);
    EXPECT_LE(rig.writeTries(), 1000u / PacketSpool::RetryIntervalMs + 1);
    EXPECT_GE(rig.writeTries(), 1000u / PacketSpool::RetryIntervalMs - 1);

    rig.files.healAll();
    rig.run(PacketSpool::RetryIntervalMs + 1);
    EXPECT_EQ(rig.packets(), sent);
    EXPECT_EQ(rig.spool.pending(), 0u);
    EXPECT_FALSE(rig.spool.failing());
    EXPECT_FALSE(rig.real.exists(rig.spool.spoolPath()));
    EXPECT_FALSE(rig.real.exists(rig.spool.sentPath()));

    EXPECT_EQ(rig.errorsHolding("PACKET FILE WRITE FAILED"), 1u);
    EXPECT_EQ(rig.errorsHolding("PACKET FILE WRITE WORKS AGAIN: 5 packets"), 1u);
    ASSERT_EQ(rig.op.errorDisplay().size(), 2u);
    EXPECT_NE(rig.op.errorDisplay()[0].find("PACKET FILE WRITE FAILED"), std::string::npos);
    EXPECT_NE(rig.op.errorDisplay()[1].find("WORKS AGAIN"), std::string::npos);

    // Back to writing at once.
    rig.spool.deliver("0001,AFTER");
    EXPECT_EQ(rig.packets().back(), "0001,AFTER");
}

TEST(PacketSpool, NewPacketWaitsBehindOlderOnesEvenWhenTheFolderWorksAgain) {
    SpoolRig rig;
    rig.files.fail(Op::Append, "FILE_PAQ");
    rig.spool.deliver("0001,A");
    rig.spool.deliver("0001,B");
    rig.files.healAll();
    rig.spool.deliver("0001,C");  // before any tick: must not overtake A and B
    EXPECT_TRUE(rig.packets().empty());
    rig.run(PacketSpool::RetryIntervalMs + 1);
    EXPECT_EQ(rig.packets(), (std::vector<std::string>{"0001,A", "0001,B", "0001,C"}));
}

TEST(PacketSpool, EachPacketIsTransformedOnceHoweverOftenItIsTried) {
    SpoolRig rig;
    int calls = 0;
    rig.link.setPacketTransform([&](std::string& line) {
        ++calls;
        if (line.find("PUNCH") != std::string::npos) return PacketRoute{PacketRoute::To::Nowhere, {}};
        line += "+R";
        return PacketRoute{};
    });
    rig.files.fail(Op::Append, "FILE_PAQ");
    rig.spool.deliver("0001,X\r\nY");  // tried at once, fails
    rig.spool.deliver("0001,PUNCH");   // waits behind: consumed, never spooled
    rig.spool.deliver("0001,Z");
    rig.run(500);
    rig.files.healAll();
    rig.run(PacketSpool::RetryIntervalMs + 1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(rig.packets(), (std::vector<std::string>{"0001,XY+R", "0001,Z+R"}));
}

TEST(PacketSpool, PacketWithLineEndsTakesOneSpoolLine) {
    SpoolRig rig;
    rig.files.fail(Op::Append, "FILE_PAQ");
    rig.spool.deliver("0001,A");
    rig.spool.deliver("0002,B\rC\nD");  // waits behind A, so not through FILE_WRITE yet
    EXPECT_EQ(rig.lines(rig.spool.spoolPath()), (std::vector<std::string>{"0001,A", "0002,BCD"}));
}

TEST(PacketSpool, RestartTakesBackWhatWasNotWrittenAndNothingElse) {
    struct Case {
        const char* name;
        int packets;
        int ticksBeforeStop;  // ticks with a working folder before the "restart"
    };
    // MaxWritesPerTick (1000) per tick: 1500 stops half way through; 2500 also drops the
    // written lines from the spool file.
    const Case cases[] = {
        {"nothing written", 7, 0},
        {"one tick of a long backlog", 1500, 1},
        {"two ticks of a longer one", 2500, 2},
        {"all written", 20, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpoolRig rig;
        rig.files.fail(Op::Append, "FILE_PAQ");
        const auto sent = numbered(1, c.packets);
        for (const auto& p : sent) rig.spool.deliver(p);
        rig.files.healAll();
        rig.clock.advanceMilliseconds(PacketSpool::RetryIntervalMs);
        for (int t = 0; t < c.ticksBeforeStop; ++t) rig.run(1);

        // The library stops and starts again over the same folders.
        Restarted again(rig);
        again.spool.deliver("0001,NEW AFTER RESTART");
        again.run(5);
        auto expected = sent;
        expected.push_back("0001,NEW AFTER RESTART");
        EXPECT_EQ(rig.packets(), expected);
        EXPECT_EQ(again.spool.pending(), 0u);
        EXPECT_FALSE(rig.real.exists(again.spool.spoolPath()));
    }
}

// The spool holds packets the terminals were told were stored: one that cannot be read at
// start is kept aside and named, never emptied as if drained.
TEST(PacketSpool, UnreadableSpoolAtStartIsKeptAsideAndNamed) {
    SpoolRig rig;
    rig.put(rig.spool.spoolPath(), "0001,A\r\n0001,B\r\n");
    rig.files.fail(Op::ReadLines, "PAQ_SPOOL.TXT");
    rig.spool.restore();
    rig.spool.deliver("0001,NEW");
    rig.run(5);
    EXPECT_EQ(rig.packets(), std::vector<std::string>{"0001,NEW"});
    const std::string aside = rig.configFolder + "PAQ_SPOOL_UNREAD_1.TXT";
    EXPECT_EQ(rig.content(aside), "0001,A\r\n0001,B\r\n");
    EXPECT_EQ(rig.errorsHolding("PACKET SPOOL NOT READ, ITS PACKETS ARE NOT WRITTEN; KEPT AS " + aside), 1u);
}

TEST(PacketSpool, CountFromAnotherSpoolFileIsNotTrusted) {
    SpoolRig rig;
    rig.put(rig.spool.spoolPath(), "0001,A\r\n0001,B\r\n0001,C\r\n");
    rig.put(rig.spool.sentPath(), "2 deadbeef\r\n");
    rig.spool.restore();
    EXPECT_EQ(rig.spool.pending(), 3u);
    rig.run(1);
    EXPECT_EQ(rig.packets(), (std::vector<std::string>{"0001,A", "0001,B", "0001,C"}));
}

TEST(PacketSpool, SpoolFileTroubleKeepsPacketsInMemory) {
    SpoolRig rig;
    rig.files.fail(Op::Append);  // the packet file and the spool file alike
    const auto sent = numbered(1, 4);
    for (const auto& p : sent) rig.spool.deliver(p);
    EXPECT_EQ(rig.spool.pending(), 4u);
    EXPECT_EQ(rig.errorsHolding("PACKET SPOOL FILE WRITE FAILED"), 1u);
    rig.files.healAll();
    rig.run(PacketSpool::RetryIntervalMs + 1);
    EXPECT_EQ(rig.packets(), sent);
    EXPECT_FALSE(rig.real.exists(rig.spool.spoolPath()));
}

TEST(PacketSpool, SpoolFileIsRewrittenWhenAnAppendToItWasMissed) {
    SpoolRig rig;
    rig.files.fail(Op::Append, "FILE_PAQ");
    rig.files.fail(Op::Append, "PAQ_SPOOL");
    rig.spool.deliver("0001,A");
    rig.files.heal(Op::Append);
    rig.files.fail(Op::Append, "FILE_PAQ");
    rig.spool.deliver("0001,B");
    rig.run(1000);
    EXPECT_EQ(rig.lines(rig.spool.spoolPath()), (std::vector<std::string>{"0001,A", "0001,B"}));
}

// Packets kept in memory only (neither the packet file nor the spool file took them)
// were acknowledged: at the stop they are saved for the next run when the spool file can
// be written now, otherwise each one is named in the error log.
TEST(PacketSpool, PacketsKeptInMemoryOnlyAreSavedOrNamedAtStop) {
    for (const bool spoolFileWritableAtStop : {true, false}) {
        SCOPED_TRACE(spoolFileWritableAtStop ? "writable at stop" : "still refused at stop");
        SpoolRig rig;
        rig.files.fail(Op::Append);  // the packet file and the spool file alike
        const auto sent = numbered(1, 3);
        for (const auto& p : sent) rig.spool.deliver(p);
        if (!spoolFileWritableAtStop) rig.files.fail(Op::Replace, "PAQ_SPOOL");
        rig.spool.saveAtStop();
        if (spoolFileWritableAtStop) {
            EXPECT_EQ(rig.lines(rig.spool.spoolPath()), sent);
            EXPECT_EQ(rig.errorsHolding("PACKET LOST AT STOP"), 0u);
            rig.files.healAll();
            Restarted next(rig);
            next.run(2);
            EXPECT_EQ(rig.packets(), sent);
        } else {
            for (const auto& p : sent) EXPECT_EQ(rig.errorsHolding("PACKET LOST AT STOP, NOT STORED: " + p), 1u);
        }
    }
}

TEST(PacketSpool, BeyondTheBoundAPacketIsDroppedWithALogLine) {
    LinkRig rig;
    rig.link.start();
    PacketSpool spool(rig.link, rig.files, rig.logs, rig.clock);  // memory only: no folder
    rig.files.fail(Op::Append, "FILE_PAQ");
    for (std::size_t i = 0; i < PacketSpool::MaxWaiting; ++i) spool.deliver("0001,P");
    EXPECT_EQ(spool.pending(), PacketSpool::MaxWaiting);
    spool.deliver("0001,ONE TOO MANY");
    EXPECT_EQ(spool.pending(), PacketSpool::MaxWaiting);
    EXPECT_EQ(rig.errorsHolding("PACKET DROPPED, SPOOL FULL"), 1u);
    EXPECT_EQ(rig.errorsHolding("0001,ONE TOO MANY"), 1u);
}

namespace {

// Small bounds, so that a few packets go through every stage: writes of three a tick,
// compaction past four written lines (at most one every other tick), copied four lines a
// tick, records replaced past four.
PacketSpool::Limits smallLimits() {
    PacketSpool::Limits l;
    l.maxWritesPerTick = 3;
    l.compactMinimum = 4;
    l.compactIntervalMs = 2 * PacketSpool::RetryIntervalMs;
    l.compactChunkLines = 4;
    l.maxSentRecords = 4;
    return l;
}

// Whether what the customer received is what was sent, in order, with every required
// packet (the first `required` ones) and nothing else, except that one run of at most
// `maxRepeat` packets already received may come again once (the packets of the tick a
// crash interrupted).
::testing::AssertionResult receivedInOrder(const std::vector<std::string>& received,
                                           const std::vector<std::string>& sent, std::size_t required,
                                           std::size_t maxRepeat) {
    std::size_t next = 0;
    bool repeated = false;
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (next < sent.size() && received[i] == sent[next]) {
            ++next;
            continue;
        }
        const auto it = std::find(sent.begin(), sent.begin() + static_cast<long>(next), received[i]);
        const auto at = static_cast<std::size_t>(it - sent.begin());
        if (repeated || it == sent.begin() + static_cast<long>(next) || next - at > maxRepeat)
            return ::testing::AssertionFailure() << "line " << i << " \"" << received[i] << "\" out of order";
        repeated = true;
        next = at + 1;
    }
    if (next < required) return ::testing::AssertionFailure() << "only " << next << " of " << required << " arrived";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(PacketSpool, ACrashAtAnyFileOperationLosesNothingStoredAndLeavesNoHalfLine) {
    // The packet file fails while twenty packets arrive; then it works, the spool drains
    // and compacts while more arrive, with a second failure in between.
    const auto sent = numbered(1, 26);
    struct Run {
        SpoolRig rig;
        PacketSpool spool{rig.link, rig.files, rig.logs, rig.clock, smallLimits()};
        std::size_t stored = 0;  // packets whose delivery ended before the crash
        long stopAt = 0;

        Run() { spool.setConfigFolder(rig.configFolder); }
        void deliver(const std::string& p) {
            spool.deliver(p);
            if (stopAt == 0 || rig.files.operations() < stopAt) ++stored;
        }
        void ticks(int n) {
            for (int i = 0; i < n; ++i) {
                rig.clock.advanceMilliseconds(PacketSpool::RetryIntervalMs);
                rig.link.pollTick(rig.clock.now());
                spool.tick(rig.clock.now());
            }
        }
        void play(const std::vector<std::string>& packets) {
            rig.files.fail(Op::Append, "FILE_PAQ");
            for (int i = 0; i < 20; ++i) deliver(packets[i]);
            rig.files.heal(Op::Append);
            ticks(4);
            deliver(packets[20]);
            ticks(1);
            rig.files.fail(Op::Append, "FILE_PAQ");
            for (int i = 21; i < 24; ++i) deliver(packets[i]);
            ticks(2);
            rig.files.heal(Op::Append);
            deliver(packets[24]);
            deliver(packets[25]);
            ticks(10);
        }
    };

    long operations = 0;
    {
        Run clean;
        clean.play(sent);
        operations = clean.rig.files.operations();
        ASSERT_EQ(clean.rig.packets(), sent);
        ASSERT_GT(clean.rig.files.calls(Op::Rename, ".PAQ_SPOOL.TXT.compact"), 1u) << "the run compacts";
        ASSERT_GT(clean.rig.files.calls(Op::Replace, "PAQ_SPOOL_SENT.TXT"), 0u) << "and replaces the records";
    }

    for (bool tear : {false, true}) {
        for (long n = 1; n <= operations; ++n) {
            SCOPED_TRACE((tear ? "torn, " : "") + std::string("stop at file operation ") + std::to_string(n));
            Run run;
            run.stopAt = n;
            run.rig.files.stopAtNthOperation(n, tear);
            run.play(sent);
            SCOPED_TRACE("it was " + run.rig.files.nthOperationHit());

            // The library starts again over the same files.
            run.rig.files.healAll();
            Restarted again(run.rig, smallLimits());
            again.run(40, PacketSpool::RetryIntervalMs);
            EXPECT_EQ(again.spool.pending(), 0u);
            EXPECT_TRUE(receivedInOrder(run.rig.packets(), sent, run.stored, smallLimits().maxWritesPerTick));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(PacketSpool, DrainingALargeSpoolNeverWaitsForTheDiskNorRewritesTheWholeFile) {
    SpoolRig rig;
    rig.files.fail(Op::Append, "FILE_PAQ");
    const auto sent = numbered(1, 5000);
    for (const auto& p : sent) rig.spool.deliver(p);
    rig.files.healAll();
    rig.run(200);
    EXPECT_EQ(rig.packets(), sent);
    EXPECT_EQ(rig.files.calls(Op::WriteAtomic, "PAQ_SPOOL"), 0u) << "no fsync on the event thread";
    EXPECT_EQ(rig.files.calls(Op::Append, "/PAQ_SPOOL.TXT"), sent.size()) << "one small append a packet";
    // The written lines were dropped from the spool file once, by one copy of what waited.
    EXPECT_EQ(rig.files.calls(Op::Append, ".PAQ_SPOOL.TXT.compact"), 1u);
    EXPECT_FALSE(rig.real.exists(rig.spool.spoolPath()));
    EXPECT_FALSE(rig.real.exists(rig.spool.sentPath()));
}

TEST(PacketSpool, HalfWrittenLastLineIsDroppedAtRestartWithALogLine) {
    SpoolRig rig;
    rig.put(rig.spool.spoolPath(), "0001,A\r\n0001,B\r\n0001,HAL");
    rig.spool.restore();
    EXPECT_EQ(rig.spool.pending(), 2u);
    EXPECT_EQ(rig.errorsHolding("half-written last line dropped"), 1u);
    EXPECT_EQ(rig.errorsHolding("0001,HAL"), 1u);
    rig.spool.deliver("0001,C");
    rig.run(1000);
    EXPECT_EQ(rig.packets(), (std::vector<std::string>{"0001,A", "0001,B", "0001,C"}));
}

TEST(PacketSpool, EachWaitingLineKeepsItsRouteAcrossARestart) {
    SpoolRig rig;
    const std::string ownFile = rig.configFolder + "import.txt";
    rig.link.setPacketTransform([&](std::string& line) {
        if (line.rfind("PUNCH", 0) == 0) return PacketRoute{PacketRoute::To::OwnFile, ownFile};
        return PacketRoute{};
    });
    rig.files.fail(Op::Append, "FILE_PAQ");
    rig.files.fail(Op::Append, "import.txt");
    // A packet-file line that begins with the byte marking routed lines stays as it is.
    for (const char* p : {"0001,A", "PUNCH 1", "\x01" "0002,ODD", "PUNCH 2", "\x01" "9:x"}) rig.spool.deliver(p);
    rig.files.healAll();

    Restarted again(rig);
    again.run(5);
    EXPECT_EQ(rig.packets(), (std::vector<std::string>{"0001,A", "\x01" "0002,ODD", "\x01" "9:x"}));
    EXPECT_EQ(rig.content(ownFile), "PUNCH 1\r\nPUNCH 2\r\n");
}
