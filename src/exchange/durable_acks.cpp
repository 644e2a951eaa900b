#include "exchange/durable_acks.h"

#include <algorithm>
#include <cstring>

namespace iplib {

bool syncBeforeAckSetting(const char* environmentValue) {
    return environmentValue == nullptr || std::strcmp(environmentValue, "0") != 0;
}

struct DurableAcks::Group {
    explicit Group(FileSyncer& s) : syncer(s) {}
    ~Group() {
        // Only a group that never reached a worker (or the pool dropped) still holds any.
        for (auto* list : {&files, &folders})
            for (auto& held : *list) syncer.close(held.handle);
    }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    bool empty() const { return files.empty() && folders.empty() && !syncWholeFileSystem && !notDurable; }

    // On a worker: file contents first, then the folders' names, so a new or renamed file
    // is never on disk without its lines. Every handle is closed here.
    std::vector<Failure> sync() {
        std::vector<Failure> failures;
        for (auto& held : files)
            if (int error = syncer.syncData(held.handle)) failures.push_back({held.path, error});
        if (syncWholeFileSystem && !folders.empty())
            if (int error = syncer.syncFileSystem(folders.front().handle))
                failures.push_back({"file system of " + folders.front().path, error});
        for (auto& held : folders)
            if (int error = syncer.syncFolder(held.handle)) failures.push_back({held.path, error});
        for (auto* list : {&files, &folders}) {
            for (auto& held : *list) syncer.close(held.handle);
            list->clear();
        }
        return failures;
    }

    FileSyncer& syncer;
    std::vector<Held> files;
    std::vector<Held> folders;
    bool syncWholeFileSystem = false;  // a file could not be held on its own
    bool notDurable = false;           // something noted can be covered by no sync at all
};

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

const DurableAcks::Held* findHeld(const std::vector<DurableAcks::Held>& list, const FileIdentity& identity) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& h) { return h.identity == identity; });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

DurableAcks::DurableAcks(bool enabled, FileSyncer& syncer, IoPool& pool, LogError logError)
    : enabled_(enabled), syncer_(syncer), pool_(pool), logError_(std::move(logError)),
      pending_(std::make_shared<Group>(syncer)) {}

DurableAcks::~DurableAcks() = default;

void DurableAcks::noteAppended(const std::string& path) {
    if (!enabled_) return;
    if (pending_->files.size() >= kMaxHeldFiles) letGoOfFilesAlreadyTaken();
    // The new group takes this append; the closed one covers those before it.
    if (needsNewGroupFor(path)) closePending(noted_);
    ++noted_;
    holdFile(path);
    holdFolder(folderOf(path), path);
}

// A packet file the customer's software took and deleted since its lines were written
// holds nothing left to keep on this disk: its handle is let go, which makes room in the
// group without syncing anything.
void DurableAcks::letGoOfFilesAlreadyTaken() {
    std::erase_if(pending_->files, [this](const Held& held) {
        if (!syncer_.isGone(held.handle)) return false;
        syncer_.close(held.handle);
        return true;
    });
}

bool DurableAcks::needsNewGroupFor(const std::string& path) const {
    const Group& group = *pending_;
    if (group.files.size() < kMaxHeldFiles || group.syncWholeFileSystem) return false;
    if (closed_.size() >= kMaxQueuedGroups) return false;
    const auto identity = syncer_.identify(path);
    return identity && !findHeld(group.files, *identity);
}

void DurableAcks::holdFile(const std::string& path) {
    Group& group = *pending_;
    const auto identity = syncer_.identify(path);
    if (identity && findHeld(group.files, *identity)) return;  // the usual case: one more line
    if (identity && group.files.size() < kMaxHeldFiles) {
        const auto opened = syncer_.open(path);
        if (opened.handle >= 0) {
            group.files.push_back({path, *identity, opened.handle});
            return;
        }
        logError_("SYNC: cannot hold " + path + " open (" + errorText(opened.error) +
                  "); its whole file system is synced instead");
    } else if (!identity) {
        logError_("SYNC: " + path + " is gone right after it was written; its whole file system is synced instead");
    } else if (!group.syncWholeFileSystem) {
        const std::uint64_t times = ++counters_.wholeFileSystemSyncs;
        if (times == 1 || times % kWholeFileSystemLogEvery == 0)
            logError_("SYNC: " + std::to_string(kMaxHeldFiles * (kMaxQueuedGroups + 1)) +
                      " files written while the disk was busy; " + path +
                      " is covered by a sync of its whole file system (" + std::to_string(times) +
                      (times == 1 ? " time" : " times") + " so far; the disk does not keep up)");
    }
    group.syncWholeFileSystem = true;
}

void DurableAcks::holdFolder(const std::string& folder, const std::string& forPath) {
    Group& group = *pending_;
    const auto identity = syncer_.identify(folder);
    if (identity && findHeld(group.folders, *identity)) return;
    if (identity && group.folders.size() < kMaxHeldFolders) {
        const auto opened = syncer_.open(folder);
        if (opened.handle >= 0) {
            group.folders.push_back({folder, *identity, opened.handle});
            return;
        }
        logError_("SYNC: cannot hold the folder " + folder + " open (" + errorText(opened.error) + ")");
    } else if (identity && !group.folders.empty()) {
        // Too many folders: the first one's file system sync covers the rest when they
        // share it, which is the case for the link and configuration folders of a site.
        group.syncWholeFileSystem = true;
        return;
    }
    // Neither the file's name nor its content can be made durable for sure.
    logError_("SYNC: the line written to " + forPath + " cannot be made durable; its ACK will say so in this log");
    group.notDurable = true;
}

void DurableAcks::whenDurable(Action action) {
    if (!enabled_ || noted_ == synced_) {
        action();
        return;
    }
    if (waiting_.size() >= kMaxWaitingActions) {
        ++counters_.actionsNotDurable;
        logError_("SYNC: " + std::to_string(kMaxWaitingActions) +
                  " ACKs already wait for the disk; one more is sent before its line is synced");
        action();
        return;
    }
    waiting_.push_back({noted_, std::move(action)});
}

void DurableAcks::endOfTick() {
    if (!enabled_ || pending_->empty()) return;
    if (syncRunning_) {
        groupRequested_ = true;
        return;
    }
    groupRequested_ = false;
    closePending(noted_);
}

void DurableAcks::closePending(std::uint64_t covers) {
    closed_.push_back({std::move(pending_), covers});
    pending_ = std::make_shared<Group>(syncer_);
    if (!syncRunning_) startNextGroup();
}

void DurableAcks::startNextGroup() {
    auto group = std::move(closed_.front().group);
    const std::uint64_t covers = closed_.front().covers;
    closed_.pop_front();
    const bool notDurable = group->notDurable;
    syncRunning_ = true;
    auto done = [this, alive = std::weak_ptr<int>(alive_), covers, notDurable](std::vector<Failure> failures) {
        if (alive.expired()) return;
        groupDone(covers, failures, notDurable);
    };
    if (!pool_.submit([group] { return group->sync(); }, std::move(done))) {
        // The job is dropped; `group` releases its handles as it goes.
        logError_("SYNC: the I/O pool refused the sync of " + std::to_string(covers - synced_) +
                  " written lines (it is stopping or full)");
        groupDone(covers, {}, true);
    }
}

void DurableAcks::groupDone(std::uint64_t covers, const std::vector<Failure>& failures, bool notDurable) {
    syncRunning_ = false;
    synced_ = std::max(synced_, covers);
    ++counters_.groupsSynced;
    counters_.syncFailures += failures.size();
    for (const auto& failure : failures)
        logError_("SYNC FAILED: " + failure.path + ": " + errorText(failure.error));
    runCoveredActions(failures.empty() && !notDurable);
    if (syncRunning_) return;  // an action wrote and a tick's end already started the next
    if (!closed_.empty()) {
        startNextGroup();
    } else if (groupRequested_ && !pending_->empty()) {
        groupRequested_ = false;
        closePending(noted_);
    }
}

void DurableAcks::runCoveredActions(bool durable) {
    std::size_t released = 0;
    while (!waiting_.empty() && waiting_.front().coveredWhen <= synced_) {
        // Taken off the list first: an action may ask for more.
        Action action = std::move(waiting_.front().action);
        waiting_.pop_front();
        ++released;
        action();
    }
    if (!durable && released > 0) {
        counters_.actionsNotDurable += released;
        logError_("SYNC: " + std::to_string(released) +
                  " ACKs sent although their lines may not be on the disk (see the lines above)");
    }
}

}  // namespace iplib
