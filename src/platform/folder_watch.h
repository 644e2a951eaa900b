// Watches one folder with inotify and tells, on the event thread, that something changed
// in it (a file created, written and closed, renamed in or out, deleted), with the name.
// It is only a wake-up: the caller looks at the files itself.
//
// It also tells when watching is not possible or stops working, after which the caller
// goes on with its own 1 ms poll of the folder (and may start() again later):
//   - start() refuses a folder on a file system that gives no events for changes made by
//     other machines (network shares: NFS, SMB/CIFS, SMB2, 9P, FUSE, AFS, Ceph, ...), a
//     folder that does not exist, and any failure of inotify itself;
//   - the stopped handler is called once, with the reason, when the kernel's event queue
//     overflowed (events were lost), the folder was deleted, moved or unmounted, or
//     reading the events failed. The watch is closed by then.
#pragma once

#include <boost/asio/posix/stream_descriptor.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iplib {

class EventLoop;

// One inotify event as read from the kernel.
struct FolderEvent {
    std::uint32_t mask = 0;
    std::string name;  // empty for events about the folder itself
};

// Cuts a buffer read from an inotify descriptor into events. A record running past the
// end of the buffer ends the list (it cannot come from the kernel, which returns whole
// records); a name is taken up to its first NUL byte.
std::vector<FolderEvent> parseFolderEvents(const char* data, std::size_t size);

// The name of a network file system for a statfs f_type, or empty for a local one whose
// changes all pass through this machine's kernel.
std::optional<std::string> remoteFileSystemName(std::int64_t fileSystemType);

// Why the events of a batch end the watch, or empty when they do not.
std::optional<std::string> watchEndReason(const FolderEvent& event);

class FolderWatch {
public:
    struct Handlers {
        std::function<void(const std::string& name)> changed;
        std::function<void(const std::string& reason)> stopped;
    };

    FolderWatch(EventLoop& loop, Handlers handlers);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching `folder` (replacing any earlier watch). False with the reason when
    // it cannot be watched; the stopped handler is not called then.
    bool start(const std::string& folder, std::string* reason);
    void stop();
    bool watching() const { return descriptor_.is_open(); }

private:
    void readMore();
    void end(const std::string& reason);

    Handlers handlers_;
    boost::asio::posix::stream_descriptor descriptor_;
    std::string folder_;
    // Big enough for many events; the kernel never splits one across reads.
    std::array<char, 16384> buffer_{};
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace iplib
