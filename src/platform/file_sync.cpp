#include "platform/file_sync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iplib {

std::optional<FileIdentity> RealFileSyncer::identify(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileSyncer::Opened RealFileSyncer::open(const std::string& path) {
    // Read-only is enough for fdatasync and fsync on Linux, and works for folders too.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {-1, errno};
    return {fd, 0};
}

int RealFileSyncer::syncData(int handle) {
    if (isGone(handle)) return 0;  // taken and deleted: nothing left to keep
    return ::fdatasync(handle) == 0 ? 0 : errno;
}

bool RealFileSyncer::isGone(int handle) {
    struct stat info {};
    return ::fstat(handle, &info) == 0 && info.st_nlink == 0;
}

int RealFileSyncer::syncFolder(int handle) { return ::fsync(handle) == 0 ? 0 : errno; }

int RealFileSyncer::syncFileSystem(int handle) { return ::syncfs(handle) == 0 ? 0 : errno; }

void RealFileSyncer::close(int handle) {
    // Not retried on EINTR: on Linux the descriptor is released whatever close reports.
    if (handle >= 0) ::close(handle);
}

std::string errorText(int error) { return std::strerror(error); }

}  // namespace iplib
