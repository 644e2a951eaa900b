/*
 * Watches one folder with inotify and reports each change by name through the changed handler, or
 * reports through the stopped handler why watching ended. start() checks the folder's file system,
 * opens a non-blocking inotify descriptor and hands it to an asio stream descriptor, then
 * readMore() keeps one read pending at a time. Each batch is cut into events by parseFolderEvents
 * and checked with watchEndReason. The shared generation counter ties each pending read to the
 * start() that issued it, so a read completing after stop(), a restart or destruction does
 * nothing.
 */
#include "platform/folder_watch.h"

#include "platform/event_loop.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace iplib {

namespace {

// IN_ONLYDIR makes the watch fail for a path that is not a folder; the kernel adds IN_Q_OVERFLOW,
// IN_UNMOUNT and IN_IGNORED without being asked.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

std::vector<FolderEvent> parseFolderEvents(const char* data, std::size_t size) {
    std::vector<FolderEvent> events;
    std::size_t at = 0;
    // Stops once fewer bytes than a header remain; 'at' never passes 'size', so the subtraction
    // cannot wrap.
    while (size - at >= sizeof(inotify_event)) {
        inotify_event header;
        std::memcpy(&header, data + at, sizeof header);  // the buffer need not be aligned
        at += sizeof header;
        // A name claiming more bytes than remain ends parsing, keeping the events read so far.
        if (header.len > size - at) break;
        FolderEvent event;
        event.mask = header.mask;
        const char* name = data + at;
        // The kernel pads the name with NULs to 'len' bytes, so strnlen cuts it at the first one;
        // with len 0 the name is empty.
        event.name.assign(name, ::strnlen(name, header.len));
        at += header.len;
        events.push_back(std::move(event));
    }
    return events;
}

std::optional<std::string> remoteFileSystemName(std::int64_t fileSystemType) {
    // statfs f_type values (linux/magic.h and the file systems' own sources).
    static const struct {
        std::int64_t type;
        const char* name;
    } remote[] = {
        {0x6969, "NFS"},           {0x517B, "SMB"},        {0xFF534D42, "CIFS"}, {0xFE534D42, "SMB2"},
        {0x01021997, "9P"},        {0x65735546, "FUSE"},   {0x5346414F, "AFS"},  {0x6B414653, "kAFS"},
        {0x00C36400, "Ceph"},      {0x73757245, "Coda"},   {0x564C, "NCP"},      {0x01161970, "GFS2"},
        {0x7461636F, "OCFS2"},     {0x47504653, "GPFS"},   {0x0BD00BD0, "Lustre"},
    };
    // A value with its top bit set that came in sign-extended is brought back to its 32-bit form,
    // so it equals the positive entry in the table.
    const auto type = static_cast<std::int64_t>(static_cast<std::uint32_t>(fileSystemType));
    for (const auto& fs : remote)
        if (fs.type == type) return fs.name;
    return std::nullopt;
}

std::optional<std::string> watchEndReason(const FolderEvent& event) {
    if (event.mask & IN_Q_OVERFLOW) return "the event queue overflowed; changes were missed";
    if (event.mask & IN_DELETE_SELF) return "the folder was deleted";
    if (event.mask & IN_MOVE_SELF) return "the folder was moved or renamed";
    if (event.mask & IN_UNMOUNT) return "the folder's file system was unmounted";
    if (event.mask & IN_IGNORED) return "the watch was removed";
    return std::nullopt;
}

FolderWatch::FolderWatch(EventLoop& loop, Handlers handlers)
    : handlers_(std::move(handlers)), descriptor_(loop.context()) {}

FolderWatch::~FolderWatch() {
    // Once the counter changes, the callback of a read still pending returns without touching this
    // object.
    ++*generation_;
    boost::system::error_code ignored;
    descriptor_.close(ignored);
}

bool FolderWatch::start(const std::string& folder, std::string* reason) {
    // Bumps the generation, so an earlier watch's pending read is ignored.
    stop();
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return refuse(folder + ": " + std::strerror(errno));
    if (const auto remote = remoteFileSystemName(static_cast<std::int64_t>(fs.f_type)))
        return refuse(folder + " is on a network file system (" + *remote +
                      ") that gives no events for other machines' changes");
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return refuse(std::string("inotify: ") + std::strerror(errno));
    if (::inotify_add_watch(fd, folder.c_str(), kWatchedEvents) < 0) {
        // errno is saved first because close() may overwrite it.
        const int error = errno;
        ::close(fd);
        return refuse("watching " + folder + ": " + std::strerror(error));
    }
    // From here on the stream descriptor owns fd and closes it.
    descriptor_.assign(fd);
    folder_ = folder;
    readMore();
    return true;
}

void FolderWatch::stop() {
    ++*generation_;
    boost::system::error_code ignored;
    descriptor_.close(ignored);
}

void FolderWatch::readMore() {
    const int generation = *generation_;
    descriptor_.async_read_some(
        boost::asio::buffer(buffer_),
        [this, weak = std::weak_ptr<int>(generation_), generation](const boost::system::error_code& error,
                                                                    std::size_t size) {
            const auto counter = weak.lock();
            // Returns when the watch is destroyed, stopped or restarted.
            if (!counter || *counter != generation) return;  // stopped, restarted or gone
            if (error) {
                end("reading the events of " + folder_ + " failed: " + error.message());
                return;
            }
            for (const auto& event : parseFolderEvents(buffer_.data(), size)) {
                if (const auto why = watchEndReason(event)) {
                    end(folder_ + ": " + *why);
                    return;
                }
                // Every other event, including one about the folder itself, wakes the caller.
                if (handlers_.changed) handlers_.changed(event.name);
                // The handler may have stopped or restarted the watch.
                if (*counter != generation) return;
            }
            // A new read is issued only after the whole batch is handled and the watch is still
            // the same one.
            readMore();
        });
}

void FolderWatch::end(const std::string& reason) {
    // Closes the watch before the handler runs, so the handler sees watching() false and may call
    // start() again.
    stop();
    if (handlers_.stopped) handlers_.stopped(reason);
}

}  // namespace iplib
