// A FileSyncer for unit tests: files are names with an identity the test sets (so it can
// "rename" one and create a new file under the old name), handles are numbers, and every
// sync and close is recorded by the path the handle was opened for.
#pragma once

#include "platform/file_sync.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace iplib::testing {

class FakeFileSyncer final : public FileSyncer {
public:
    struct Call {
        std::string kind;  // "data", "folder", "filesystem"
        std::string path;
        friend bool operator==(const Call&, const Call&) = default;
    };

    // A path exists with this identity (inode number) from now on; a new inode under an
    // existing name is a new file there, as after a rename away and a new append.
    void place(const std::string& path, std::uint64_t inode) { inodes_[path] = inode; }
    void remove(const std::string& path) { inodes_.erase(path); }
    void failOpen(const std::string& path, int error) { openErrors_[path] = error; }
    void failSync(const std::string& path, int error) { syncErrors_[path] = error; }

    std::optional<FileIdentity> identify(const std::string& path) override {
        const auto it = inodes_.find(path);
        if (it == inodes_.end()) return std::nullopt;
        return FileIdentity{1, it->second};
    }
    Opened open(const std::string& path) override {
        if (const auto it = openErrors_.find(path); it != openErrors_.end()) return {-1, it->second};
        const int handle = nextHandle_++;
        pathOf_[handle] = path;
        if (const auto it = inodes_.find(path); it != inodes_.end()) inodeOf_[handle] = it->second;
        open_.insert(handle);
        ++opens;
        return {handle, 0};
    }
    int syncData(int handle) override { return record("data", handle); }
    int syncFolder(int handle) override { return record("folder", handle); }
    int syncFileSystem(int handle) override { return record("filesystem", handle); }
    // Gone when no placed name leads to the inode it was opened on.
    bool isGone(int handle) override {
        const auto it = inodeOf_.find(handle);
        if (it == inodeOf_.end()) return false;
        for (const auto& [path, inode] : inodes_)
            if (inode == it->second) return false;
        return true;
    }
    void close(int handle) override {
        if (handle < 0) return;
        if (!open_.erase(handle)) ++badCloses;  // closed twice, or never opened
    }

    std::size_t openHandles() const { return open_.size(); }
    std::vector<Call> calls;
    int opens = 0;
    int badCloses = 0;

private:
    int record(const char* kind, int handle) {
        const std::string& path = pathOf_.at(handle);
        if (!open_.count(handle)) ++badCloses;  // synced after close
        calls.push_back({kind, path});
        const auto it = syncErrors_.find(path);
        return it == syncErrors_.end() ? 0 : it->second;
    }

    std::map<std::string, std::uint64_t> inodes_;
    std::map<std::string, int> openErrors_;
    std::map<std::string, int> syncErrors_;
    std::map<int, std::string> pathOf_;
    std::map<int, std::uint64_t> inodeOf_;
    std::set<int> open_;
    int nextHandle_ = 100;
};

}  // namespace iplib::testing
