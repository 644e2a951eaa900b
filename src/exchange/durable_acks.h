// Acknowledged means stored: the ACK of a record leaves only once the line it became is
// on the disk, not just in the page cache.
//
// The writers note every file they append a packet line to; the receive path asks for
// its ACKs through whenDurable(); the end of each tick starts one group sync on the I/O
// pool of everything noted since the last group, while the event thread goes on with the
// other links. When the group's sync is done, the ACKs it covers leave, in the order they
// were asked for. A SIGKILL or a power loss after an ACK then loses nothing the terminal
// was told was received.
//
// Wiring (all calls on the event thread):
//   - noteAppended(path) right after each successful append of a packet line (to the
//     packet work file or to the spool file), BEFORE anything renames that file. It holds
//     the file open (read-only) and its folder, so a later rename does not matter.
//   - whenDurable(sendAck) in place of sending the ACK directly.
//   - endOfTick() once at the end of every tick (cheap when nothing was noted).
//   - the setting: syncBeforeAckSetting(getenv("IPLIB_SYNC_BEFORE_ACK")).
//
// With the setting off, nothing is held or synced and whenDurable runs its action at once.
//
// A failed sync (fdatasync or fsync reports an error, for example EIO on a failing disk)
// is written to the error log, one line per file naming it and the error, and one line
// telling how many ACKs were then sent although their lines may not be on the disk. The
// ACKs are sent anyway: the lines are in the file and readable, Linux does not keep the
// failed pages dirty (a second fdatasync would report success without writing them), and
// withholding the ACK would only make the terminal send the record again, which the
// library drops as a repeat while the terminal stays blocked. The same holds when a file
// cannot be held open or the pool refuses the sync: logged, never passed off as durable.
//
// Bounds: at most kMaxHeldFiles distinct files and kMaxHeldFolders folders are held per
// group. One group syncs at a time; what is noted meanwhile joins the next group. The
// customer's software may take the packet file many times while a slow sync runs, each new
// work file a new file: when a group is full, the files already taken and deleted are let go
// (their lines are in the customer's hands; nothing is left to sync), and a group still full
// is closed and queued behind the running one,
// up to kMaxQueuedGroups; only beyond them is a file covered by a sync of its whole file
// system through its folder, which flushes every other program's writes too and is kept
// for a disk that cannot keep up (logged the first time, then every
// kWholeFileSystemLogEvery times with the count). At most kMaxWaitingActions actions wait
// (beyond it an action runs at once, logged). Every handle is closed, on the worker right
// after its sync or when the module goes.
#pragma once

#include "core/limits.h"
#include "platform/file_sync.h"
#include "platform/io_pool.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplib {

// The IPLIB_SYNC_BEFORE_ACK value: on unless it is "0" (absent means on).
bool syncBeforeAckSetting(const char* environmentValue);

class DurableAcks {
public:
    static constexpr std::size_t kMaxHeldFiles = limits::SyncHeldFiles;
    static constexpr std::size_t kMaxHeldFolders = limits::SyncHeldFolders;
    static constexpr std::size_t kMaxQueuedGroups = limits::QueuedSyncGroups;
    static constexpr std::size_t kMaxWaitingActions = limits::AcksWaitingForDisk;
    static constexpr std::uint64_t kWholeFileSystemLogEvery = 1000;

    using LogError = std::function<void(const std::string& text)>;
    using Action = std::function<void()>;

    // `syncer` and `pool` must outlive this object and every job it submitted (the
    // library stops its pool before it destroys them).
    DurableAcks(bool enabled, FileSyncer& syncer, IoPool& pool, LogError logError);
    ~DurableAcks();  // closes what it still holds; waiting actions are dropped unrun
    DurableAcks(const DurableAcks&) = delete;
    DurableAcks& operator=(const DurableAcks&) = delete;

    bool enabled() const { return enabled_; }

    void noteAppended(const std::string& path);
    void whenDurable(Action action);
    void endOfTick();

    // For the operator and the benchmarks.
    struct Counters {
        std::uint64_t groupsSynced = 0;
        std::uint64_t syncFailures = 0;    // files or folders whose sync reported an error
        std::uint64_t actionsNotDurable = 0;  // actions run although their lines may not be on disk
        std::uint64_t wholeFileSystemSyncs = 0;  // groups that fell back to a file-system sync
    };
    Counters counters() const { return counters_; }
    bool syncRunning() const { return syncRunning_; }
    std::size_t actionsWaiting() const { return waiting_.size(); }

    struct Held {
        std::string path;
        FileIdentity identity;
        int handle = -1;
    };
    // What one group syncs; handed to the worker whole.
    struct Group;
    struct Failure {
        std::string path;
        int error = 0;
    };

private:
    struct Waiting {
        std::uint64_t coveredWhen;  // runs once everything noted up to this count is synced
        Action action;
    };

    struct Closed {
        std::shared_ptr<Group> group;
        std::uint64_t covers;  // the appends noted up to its closing
    };

    void letGoOfFilesAlreadyTaken();
    bool needsNewGroupFor(const std::string& path) const;
    void holdFile(const std::string& path);
    void holdFolder(const std::string& folder, const std::string& forPath);
    void closePending(std::uint64_t covers);
    void startNextGroup();
    void groupDone(std::uint64_t covers, const std::vector<Failure>& failures, bool notDurable);
    void runCoveredActions(bool durable);

    const bool enabled_;
    FileSyncer& syncer_;
    IoPool& pool_;
    LogError logError_;

    std::shared_ptr<Group> pending_;  // what is noted since the last group was closed
    std::deque<Closed> closed_;       // full groups waiting for the running sync
    std::uint64_t noted_ = 0;         // appends noted so far
    std::uint64_t synced_ = 0;        // appends covered by finished groups
    bool syncRunning_ = false;
    bool groupRequested_ = false;     // a tick ended while a sync was running
    std::deque<Waiting> waiting_;
    Counters counters_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace iplib
