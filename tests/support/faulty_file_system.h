// The real file system with chosen operations made to fail, for the failure paths that a
// root-run test cannot provoke with permissions. Faults, any number at once:
//  - fail(op, text): that operation fails on every path holding the text ("" = every path);
//  - failWritesUnder(prefix) / failReadsUnder(prefix): every write (append, replace,
//    rename, copy, removal, folder creation) or read under a path prefix fails;
//  - keepWritesWithin(folder): every write outside the folder fails, also one whose path
//    climbs out of it with ".." (a fuzz target that takes folder names from its input
//    never touches a file of the machine);
//  - failNthOperation(n): the nth operation from now fails, whatever it is;
//  - stopAtNthOperation(n, tear): the nth operation from now and every one after it fail,
//    as if the process died there (nothing more reaches the files); with tear, an append
//    it died in leaves the first half of its bytes;
//  - halfWriteAppends(text): an append to a path holding the text writes the first half
//    of its bytes and reports failure, as a disk layer without roll-back would.
// And one event: beforeReads(text, action) runs the action just before each read of a
// path holding the text, as another program writing that file at that moment would.
// A failed operation changes nothing (except the half-written append). Every call is
// counted, so a test can tell how often an operation was tried.
#pragma once

#include "platform/file_system.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace iplib::testing {

class FaultyFileSystem final : public FileSystem {
public:
    enum class Op { Exists, IsFolder, Size, ModificationTime, ReadAll, ReadLines, Append, WriteAtomic, Replace,
                    Rename, Copy, Remove, CreateFolder, List };

    void fail(Op op, std::string pathPart = {}) { rules_.emplace_back(op, std::move(pathPart)); }
    void failWritesUnder(std::string prefix) { writePrefixes_.push_back(std::move(prefix)); }
    void failReadsUnder(std::string prefix) { readPrefixes_.push_back(std::move(prefix)); }
    void keepWritesWithin(std::string folder) { writeFolder_ = std::move(folder); }
    void failNthOperation(long n) { failAt_ = operations_ + n; }
    void stopAtNthOperation(long n, bool tear = false) {
        stopAt_ = operations_ + n;
        tearAtStop_ = tear;
    }
    void halfWriteAppends(std::string pathPart) { halfWrites_.push_back(std::move(pathPart)); }
    void beforeReads(std::string pathPart, std::function<void()> action) {
        readActions_.emplace_back(std::move(pathPart), std::move(action));
    }

    // Ends the faults of one operation (path rules only), or every fault.
    void heal(Op op) {
        rules_.erase(std::remove_if(rules_.begin(), rules_.end(), [op](const auto& r) { return r.first == op; }),
                     rules_.end());
    }
    void healAll() {
        rules_.clear();
        writePrefixes_.clear();
        readPrefixes_.clear();
        writeFolder_.clear();
        halfWrites_.clear();
        readActions_.clear();
        failAt_ = -1;
        stopAt_ = -1;
    }

    // Calls of `op` so far on paths holding `pathPart`, failed or not.
    std::size_t calls(Op op, const std::string& pathPart = {}) const {
        std::size_t n = 0;
        for (const auto& [key, times] : calls_)
            if (key.first == op && key.second.find(pathPart) != std::string::npos) n += times;
        return n;
    }
    int count(Op op) const { return static_cast<int>(calls(op)); }
    // Operations of any kind so far.
    long operations() const { return operations_; }
    // What the failNthOperation fault hit, for the message of a test that failed ("" before).
    const std::string& nthOperationHit() const { return nthHit_; }
    void forgetCalls() { calls_.clear(); }

    bool exists(const std::string& p) override { return !fails(Op::Exists, p) && real_.exists(p); }
    bool isFolder(const std::string& p) override { return !fails(Op::IsFolder, p) && real_.isFolder(p); }
    std::optional<std::uint64_t> size(const std::string& p) override {
        if (fails(Op::Size, p)) return std::nullopt;
        return real_.size(p);
    }
    std::optional<std::int64_t> modificationTime(const std::string& p) override {
        if (fails(Op::ModificationTime, p)) return std::nullopt;
        return real_.modificationTime(p);
    }
    std::optional<std::string> readAll(const std::string& p, std::size_t maxBytes) override {
        if (fails(Op::ReadAll, p) || under(readPrefixes_, p)) return std::nullopt;
        runReadActions(p);
        return real_.readAll(p, maxBytes);
    }
    std::optional<std::vector<std::string>> readLines(const std::string& p, LineReadLimits limits) override {
        if (fails(Op::ReadLines, p) || under(readPrefixes_, p)) return std::nullopt;
        runReadActions(p);
        return real_.readLines(p, limits);
    }
    bool append(const std::string& p, std::string_view bytes) override {
        // Dying in an append that would have worked leaves half of it.
        const bool tears = tearAtStop_ && operations_ + 1 == stopAt_ && !matchesRule(Op::Append, p);
        if (fails(Op::Append, p) || writeRefused(p)) {
            if (tears && !writeRefused(p)) real_.append(p, bytes.substr(0, bytes.size() / 2));
            return false;
        }
        if (holds(halfWrites_, p)) {
            real_.append(p, bytes.substr(0, bytes.size() / 2));
            return false;
        }
        return real_.append(p, bytes);
    }
    bool writeAtomic(const std::string& p, std::string_view bytes) override {
        return !fails(Op::WriteAtomic, p) && !writeRefused(p) && real_.writeAtomic(p, bytes);
    }
    bool replace(const std::string& p, std::string_view bytes) override {
        return !fails(Op::Replace, p) && !writeRefused(p) && real_.replace(p, bytes);
    }
    bool rename(const std::string& from, const std::string& to) override {
        return !fails(Op::Rename, from) && !writeRefused(from) && !writeRefused(to) &&
               real_.rename(from, to);
    }
    // Counted and failed as a rename.
    bool renameIfAbsent(const std::string& from, const std::string& to) override {
        return !fails(Op::Rename, from) && !writeRefused(from) && !writeRefused(to) &&
               real_.renameIfAbsent(from, to);
    }
    bool copy(const std::string& from, const std::string& to) override {
        return !fails(Op::Copy, from) && !writeRefused(to) && real_.copy(from, to);
    }
    bool remove(const std::string& p) override {
        return !fails(Op::Remove, p) && !writeRefused(p) && real_.remove(p);
    }
    bool createFolder(const std::string& p) override {
        return !fails(Op::CreateFolder, p) && !writeRefused(p) && real_.createFolder(p);
    }
    std::vector<std::string> list(const std::string& folder, const std::string& pattern) override {
        if (fails(Op::List, folder)) return {};
        return real_.list(folder, pattern);
    }

private:
    void runReadActions(const std::string& path) {
        for (const auto& [part, action] : readActions_)
            if (path.find(part) != std::string::npos) action();
    }
    // Counts the call; true when a rule or the operation count makes it fail.
    bool fails(Op op, const std::string& path) {
        ++calls_[{op, path}];
        if (++operations_ == failAt_ || operations_ == stopAt_) {
            nthHit_ = opName(op) + " " + path;
            return true;
        }
        if (stopAt_ >= 0 && operations_ > stopAt_) return true;
        return matchesRule(op, path);
    }
    bool matchesRule(Op op, const std::string& path) const {
        return std::any_of(rules_.begin(), rules_.end(), [&](const auto& r) {
            return r.first == op && path.find(r.second) != std::string::npos;
        });
    }
    static std::string opName(Op op) {
        static const char* const names[] = {"exists", "isFolder", "size", "modificationTime", "readAll",
                                            "readLines", "append", "writeAtomic", "replace", "rename",
                                            "copy", "remove", "createFolder", "list"};
        return names[static_cast<int>(op)];
    }
    bool writeRefused(const std::string& path) const {
        if (under(writePrefixes_, path)) return true;
        if (writeFolder_.empty()) return false;
        return path.compare(0, writeFolder_.size(), writeFolder_) != 0 || path.find("..") != std::string::npos;
    }
    static bool under(const std::vector<std::string>& prefixes, const std::string& path) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&](const auto& prefix) { return path.compare(0, prefix.size(), prefix) == 0; });
    }
    static bool holds(const std::vector<std::string>& parts, const std::string& path) {
        return std::any_of(parts.begin(), parts.end(),
                           [&](const auto& part) { return path.find(part) != std::string::npos; });
    }

    RealFileSystem real_;
    std::vector<std::pair<Op, std::string>> rules_;
    std::vector<std::string> writePrefixes_;
    std::vector<std::string> readPrefixes_;
    std::string writeFolder_;  // empty: anywhere
    std::vector<std::string> halfWrites_;
    std::vector<std::pair<std::string, std::function<void()>>> readActions_;
    // Per operation and path, so that a long run keeps as many entries as it has paths.
    std::map<std::pair<Op, std::string>, std::size_t> calls_;
    long operations_ = 0;
    long failAt_ = -1;
    long stopAt_ = -1;
    bool tearAtStop_ = false;
    std::string nthHit_;
};

}  // namespace iplib::testing
