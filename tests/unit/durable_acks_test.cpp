/*
 * Tests for DurableAcks, which holds back ACK actions until the files that were written before
 * them are synced. noteAppended opens handles on a written file and its folder, whenDurable runs
 * an action at once or holds it, and endOfTick hands the held files to the pool as one group.
 * Within a group, data syncs come first, then folder syncs, and only after them the group's
 * actions run, in order. A fake syncer identifies files by the inode each path is placed with, and
 * a manual pool runs sync jobs only when the test asks, so the tests control when each sync ends.
 */
#include "exchange/durable_acks.h"

#include "support/fake_file_syncer.h"
#include "support/manual_io_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using iplib::DurableAcks;
using iplib::syncBeforeAckSetting;
using iplib::testing::FakeFileSyncer;
using iplib::testing::ManualIoPool;
using Call = FakeFileSyncer::Call;

namespace {

// The work file and the spool are in different folders, so a group that touches both needs two
// folder syncs.
const std::string kFolder = "/site/link";
const std::string kWorkFile = kFolder + "/FILE_PAQ.TMP";
const std::string kSpool = "/site/cfg/PAQ_SPOOL.TXT";

struct Rig {
    // Every error line DurableAcks reports is kept, so tests can look for text in it.
    explicit Rig(bool enabled = true) : acks(enabled, syncer, pool, [this](const std::string& t) { errors.push_back(t); }) {
        // Each placed path gets a distinct inode, and later placements of the same path with
        // another inode stand for a new file under that name.
        syncer.place(kFolder, 1);
        syncer.place(kWorkFile, 2);
        syncer.place("/site/cfg", 3);
        syncer.place(kSpool, 4);
    }
    // An ACK that records when it left.
    DurableAcks::Action ack(const std::string& name) {
        return [this, name] { sent.push_back(name); };
    }
    bool logged(const std::string& part) const {
        for (const auto& e : errors)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }

    FakeFileSyncer syncer;
    ManualIoPool pool;
    std::vector<std::string> errors;
    std::vector<std::string> sent;
    // Declared last, so it is built after the syncer, pool and error list it refers to and
    // destroyed before them.
    DurableAcks acks;
};

TEST(DurableAcks, SettingIsOnUnlessZero) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, true}, {"", true}, {"1", true}, {"yes", true}, {"0", false}, {"00", true}};
    for (const auto& c : cases) EXPECT_EQ(syncBeforeAckSetting(c.value), c.on) << (c.value ? c.value : "(absent)");
}

TEST(DurableAcks, SwitchedOffSendsAtOnceAndHoldsNothing) {
    Rig rig(false);
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("a"));
    rig.acks.endOfTick();
    EXPECT_EQ(rig.sent, std::vector<std::string>{"a"});
    // When switched off, appends open nothing and endOfTick queues no job.
    EXPECT_EQ(rig.syncer.opens, 0);
    EXPECT_EQ(rig.pool.waiting(), 0u);
}

TEST(DurableAcks, NothingUnsyncedSendsAtOnce) {
    Rig rig;
    // No append is waiting for a sync, so the action runs inside whenDurable.
    rig.acks.whenDurable(rig.ack("a"));
    EXPECT_EQ(rig.sent, std::vector<std::string>{"a"});
    // And again once a group is through.
    rig.acks.noteAppended(kWorkFile);
    rig.acks.endOfTick();
    rig.pool.runAll();
    // Once the group's sync has run, nothing is pending again and the next action runs at once.
    rig.acks.whenDurable(rig.ack("b"));
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"a", "b"}));
}

TEST(DurableAcks, TickIsOneGroupSyncOfFilesThenFoldersAndAcksLeaveAfterItInOrder) {
    Rig rig;
    for (const std::string name : {"a", "b", "c"}) {
        rig.acks.noteAppended(kWorkFile);
        rig.acks.whenDurable(rig.ack(name));
    }
    rig.acks.noteAppended(kSpool);
    rig.acks.whenDurable(rig.ack("d"));
    EXPECT_TRUE(rig.sent.empty());
    rig.acks.endOfTick();
    // All four actions are covered by a single job, not one per write.
    ASSERT_EQ(rig.pool.waiting(), 1u);
    EXPECT_TRUE(rig.sent.empty()) << "nothing leaves before its sync is done";
    rig.pool.runNext();

    const std::vector<Call> expected = {
        {"data", kWorkFile}, {"data", kSpool}, {"folder", kFolder}, {"folder", "/site/cfg"}};
    EXPECT_EQ(rig.syncer.calls, expected);
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(rig.syncer.openHandles(), 0u);
    EXPECT_EQ(rig.syncer.badCloses, 0);
    EXPECT_TRUE(rig.errors.empty());
}

TEST(DurableAcks, WritesDuringASyncJoinTheNextGroup) {
    Rig rig;
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("first"));
    rig.acks.endOfTick();
    // The next tick writes while the first sync runs; its end of tick starts nothing yet.
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("second"));
    // These two calls come while the first sync still runs, so neither starts a second job.
    rig.acks.endOfTick();
    rig.acks.endOfTick();
    EXPECT_EQ(rig.pool.waiting(), 1u);

    rig.pool.runNext();
    EXPECT_EQ(rig.sent, std::vector<std::string>{"first"}) << "the second line is not covered by the first sync";
    // Finishing a group queues the next pending group itself, without waiting for another
    // endOfTick.
    ASSERT_EQ(rig.pool.waiting(), 1u) << "the next group starts as soon as the first is done";
    rig.pool.runNext();
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(rig.syncer.openHandles(), 0u);
}

TEST(DurableAcks, WorkFileRenamedBeforeTheSyncIsStillSyncedAlongWithItsSuccessor) {
    Rig rig;
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("old"));
    // Promoted to the ready name, then a new work file gets the next line.
    rig.syncer.place(kFolder + "/FILE_PAQ.OK", 2);
    rig.syncer.place(kWorkFile, 5);
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("new"));
    rig.acks.endOfTick();
    rig.pool.runAll();
    // Both files are synced, each through the handle opened when it was written, so the rename
    // does not lose the first one.
    const std::vector<Call> expected = {{"data", kWorkFile}, {"data", kWorkFile}, {"folder", kFolder}};
    EXPECT_EQ(rig.syncer.calls, expected) << "two files under one name: both held, both synced";
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(rig.syncer.openHandles(), 0u);
}

// The customer's software takes the packet file over and over while a slow sync runs:
// every new work file is a new file. While it has not deleted them yet, full groups queue
// behind the running sync; only beyond the queue does a group fall back to syncing the
// whole file system.
TEST(DurableAcks, ManyNewWorkFilesDuringASlowSyncQueueFullGroupsBeforeAnyWholeFileSystemSync) {
    Rig rig;
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("running"));
    rig.acks.endOfTick();  // this group's sync is slow
    // The number of distinct files that can be held: the running group plus the most groups
    // allowed to queue behind it, each with its most files.
    const std::size_t heldAtMost = DurableAcks::kMaxHeldFiles * (DurableAcks::kMaxQueuedGroups + 1);
    std::uint64_t inode = 100;
    // Promoted to the ready name and kept there (not taken yet): a new work file each time.
    auto promote = [&] {
        rig.syncer.place(kFolder + "/FILE_PAQ.OK" + std::to_string(inode), inode);
        rig.syncer.place(kWorkFile, ++inode);
    };
    std::vector<std::string> expected{"running"};
    for (std::size_t i = 0; i < heldAtMost; ++i) {
        promote();
        rig.acks.noteAppended(kWorkFile);
        expected.push_back("line " + std::to_string(i));
        rig.acks.whenDurable(rig.ack(expected.back()));
        rig.acks.endOfTick();
    }
    EXPECT_TRUE(rig.errors.empty()) << rig.errors.front();
    rig.pool.runAll();
    EXPECT_EQ(rig.sent, expected) << "every ACK leaves once, in order";
    EXPECT_EQ(std::count_if(rig.syncer.calls.begin(), rig.syncer.calls.end(),
                            [](const Call& c) { return c.kind == "data"; }),
              static_cast<long>(heldAtMost + 1));
    EXPECT_EQ(rig.acks.counters().wholeFileSystemSyncs, 0u);
    EXPECT_EQ(rig.syncer.openHandles(), 0u);

    // A disk that stays slower than that: the next file of the full queue falls back,
    // logged once for many groups.
    rig.acks.noteAppended(kWorkFile);
    rig.acks.endOfTick();
    for (std::size_t i = 0; i < 3 * heldAtMost; ++i) {
        promote();
        rig.acks.noteAppended(kWorkFile);
        rig.acks.endOfTick();
    }
    // The queue is full, so one group is synced through its whole file system instead while the
    // first sync still runs.
    EXPECT_EQ(rig.acks.counters().wholeFileSystemSyncs, 1u) << "one group falls back while the sync runs";
    rig.pool.runAll();
    EXPECT_TRUE(rig.logged("is covered by a sync of its whole file system (1 time so far"));
    // Many groups went past the full queue but only one error line was written.
    EXPECT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.syncer.openHandles(), 0u);
}

// When the customer's software takes each packet file and deletes it, as it does, the files
// it took are let go: however many there are during one slow sync, nothing queues and
// nothing falls back.
TEST(DurableAcks, FilesTakenAndDeletedDuringASlowSyncAreLetGo) {
    Rig rig;
    rig.acks.noteAppended(kWorkFile);
    rig.acks.endOfTick();
    for (std::uint64_t inode = 100; inode < 1100; ++inode) {
        // Placing a new inode under the name with no other name for the old one stands for the old
        // file having been deleted, so it can be dropped.
        rig.syncer.place(kWorkFile, inode);  // the previous one renamed, read and deleted
        rig.acks.noteAppended(kWorkFile);
        rig.acks.whenDurable(rig.ack("line"));
        rig.acks.endOfTick();
        // The open handles stay bounded at every step, even with a thousand successive files.
        ASSERT_LE(rig.syncer.openHandles(), 2 * DurableAcks::kMaxHeldFiles);
    }
    // Only the first, still running job waits; the deleted files did not fill any queued group.
    EXPECT_EQ(rig.pool.waiting(), 1u) << "no full group queued";
    rig.pool.runAll();
    EXPECT_EQ(rig.sent.size(), 1000u);
    EXPECT_EQ(rig.acks.counters().wholeFileSystemSyncs, 0u);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.syncer.openHandles(), 0u);
}

TEST(DurableAcks, FailedSyncIsLoggedByFileAndTheAcksSaySoInTheLog) {
    Rig rig;
    rig.syncer.failSync(kWorkFile, EIO);
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("a"));
    rig.acks.endOfTick();
    rig.pool.runAll();
    // A failed sync still releases the action, since holding the ACK forever would block the link.
    EXPECT_EQ(rig.sent, std::vector<std::string>{"a"});
    EXPECT_TRUE(rig.logged("SYNC FAILED: " + kWorkFile + ": Input/output error"));
    EXPECT_TRUE(rig.logged("1 ACKs sent although their lines may not be on the disk"));
    EXPECT_EQ(rig.acks.counters().syncFailures, 1u);
    EXPECT_EQ(rig.acks.counters().actionsNotDurable, 1u);
    EXPECT_EQ(rig.syncer.openHandles(), 0u);
}

TEST(DurableAcks, FileThatCannotBeHeldIsCoveredByItsFileSystem) {
    Rig rig;
    rig.syncer.failOpen(kWorkFile, EMFILE);
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("a"));
    rig.acks.endOfTick();
    rig.pool.runAll();
    EXPECT_TRUE(rig.logged("cannot hold " + kWorkFile));
    // The file cannot be opened, so its folder's handle is used to sync the whole file system, and
    // then the folder itself.
    const std::vector<Call> expected = {{"filesystem", kFolder}, {"folder", kFolder}};
    EXPECT_EQ(rig.syncer.calls, expected);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"a"});
    EXPECT_EQ(rig.acks.counters().actionsNotDurable, 0u) << "a file-system sync covers the line";
}

TEST(DurableAcks, NothingToSyncWithAtAllIsNeverPassedOffAsDurable) {
    Rig rig;
    rig.syncer.failOpen(kWorkFile, EACCES);
    rig.syncer.failOpen(kFolder, EACCES);
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("a"));
    rig.acks.endOfTick();
    rig.pool.runAll();
    // Neither the file nor its folder can be opened; the action still runs but is counted and
    // logged as not durable.
    EXPECT_EQ(rig.sent, std::vector<std::string>{"a"});
    EXPECT_TRUE(rig.logged("cannot be made durable"));
    EXPECT_EQ(rig.acks.counters().actionsNotDurable, 1u);
}

TEST(DurableAcks, RefusedSyncReleasesTheAcksWithALogLineAndTheHandles) {
    Rig rig;
    rig.pool.refuse = true;
    rig.acks.noteAppended(kWorkFile);
    rig.acks.whenDurable(rig.ack("a"));
    rig.acks.endOfTick();
    // The refusal releases the action inside endOfTick, with no job left in the pool.
    EXPECT_EQ(rig.sent, std::vector<std::string>{"a"});
    EXPECT_TRUE(rig.logged("refused the sync of 1 written lines"));
    EXPECT_EQ(rig.syncer.openHandles(), 0u);
    EXPECT_FALSE(rig.acks.syncRunning());
}

TEST(DurableAcks, SyncFinishingAfterTheModuleWentClosesItsHandlesAndRunsNothing) {
    FakeFileSyncer syncer;
    syncer.place(kFolder, 1);
    syncer.place(kWorkFile, 2);
    ManualIoPool pool;
    bool sent = false;
    {
        DurableAcks acks(true, syncer, pool, [](const std::string&) {});
        acks.noteAppended(kWorkFile);
        acks.whenDurable([&] { sent = true; });
        acks.endOfTick();
        acks.noteAppended(kWorkFile);  // held by the next group, closed with the module
    }
    // The running job's file and folder handles outlive the module, while the next group's handles
    // were closed with it.
    EXPECT_EQ(syncer.openHandles(), 2u) << "the running sync still owns its handles";
    pool.runAll();
    // The held action belonged to the destroyed module, so the late completion does not run it.
    EXPECT_FALSE(sent);
    EXPECT_EQ(syncer.openHandles(), 0u);
    EXPECT_EQ(syncer.badCloses, 0);
}

TEST(DurableAcks, ManyLinesToOneFileHoldOneHandle) {
    Rig rig;
    for (int i = 0; i < 1000; ++i) rig.acks.noteAppended(kWorkFile);
    // Repeated writes to the same file reuse its handles: one for the file and one for its folder.
    EXPECT_EQ(rig.syncer.openHandles(), 2u);  // the file and its folder
    rig.acks.endOfTick();
    rig.pool.runAll();
    EXPECT_EQ(rig.syncer.openHandles(), 0u);
}

}  // namespace
