// Making appended lines durable: a file (or folder) is opened read-only right after it
// was written, so that it can be flushed to the disk later even when it has been renamed
// (or deleted) meanwhile, then synced on a worker and closed.
//
// The handles are plain descriptors the caller owns until it passes them to close().
// open() and identify() are meant for the event thread (they are quick); the sync calls
// may block for long and belong on the I/O pool. Every call is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace iplib {

// Which file a name stands for right now, so that one file reached twice is held once,
// and a new file under an old name (a work file renamed away and created again) is not
// taken for the old one.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class FileSyncer {
public:
    struct Opened {
        int handle = -1;  // -1 when the open failed
        int error = 0;    // errno of the failure
    };

    virtual ~FileSyncer() = default;

    virtual std::optional<FileIdentity> identify(const std::string& path) = 0;
    virtual Opened open(const std::string& path) = 0;
    // Each gives 0 or the errno of the failure.
    // fdatasync: the file's content. A file that no name leads to any more (the customer's
    // software took the packet file and deleted it) has nothing left to keep: 0 at once.
    virtual int syncData(int handle) = 0;
    virtual int syncFolder(int handle) = 0;      // fsync of a folder: its names (creations, renames)
    virtual int syncFileSystem(int handle) = 0;  // syncfs: everything on the handle's file system
    // Whether no name leads to the file any more (deleted since it was opened). Quick.
    virtual bool isGone(int handle) = 0;
    virtual void close(int handle) = 0;
};

// The operating system's calls.
class RealFileSyncer final : public FileSyncer {
public:
    std::optional<FileIdentity> identify(const std::string& path) override;
    Opened open(const std::string& path) override;
    int syncData(int handle) override;
    int syncFolder(int handle) override;
    int syncFileSystem(int handle) override;
    bool isGone(int handle) override;
    void close(int handle) override;
};

// The text of an errno value, for log lines.
std::string errorText(int error);

}  // namespace iplib
