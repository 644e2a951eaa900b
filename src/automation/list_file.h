// The bounded reading of a list file that another program writes (the card validation
// list, the packet search-and-replace list), on the event thread.
//
// The file is refused whole when it is larger than maxBytes; at most maxLines lines are
// read, and a line longer than maxLineBytes is left out. What was left out is described
// in `refusals`, for the error log. The file's stamp (modification time and size) is
// taken before and after the read: when they differ, the file was being written while it
// was read, and what was read may be a torn mixture of the old and the new content.
#pragma once

#include "core/logs.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace iplib {

// What tells one version of a list file from the next. The modification time has a
// resolution of one second; the size catches most rewrites within the same second.
struct ListFileStamp {
    std::int64_t modified = 0;
    std::uint64_t size = 0;
    friend bool operator==(const ListFileStamp&, const ListFileStamp&) = default;
};

struct ListFileLimits {
    std::uint64_t maxBytes;
    std::size_t maxLines;
    std::size_t maxLineBytes;
};

struct ListFileRead {
    enum class Outcome {
        Missing,     // no such file
        Unreadable,  // it exists but could not be read
        TooLarge,    // refused whole: larger than maxBytes
        ChangedWhileRead,  // lines hold what was read, which may be torn
        Read,
    };
    Outcome outcome = Outcome::Missing;
    std::optional<ListFileStamp> stamp;  // taken before the read
    std::vector<std::string> lines;
    std::vector<std::string> refusals;
};

// The stamp of the file now, or nothing when it cannot be read.
std::optional<ListFileStamp> listFileStamp(FileSystem& files, const std::string& path);

ListFileRead readListFile(FileSystem& files, const std::string& path, const ListFileLimits& limits);

// One list file read again when its stamp changes, and the period of its reload timer.
// Everything refused is logged (error log, lines starting with the list's name); a file
// refused for its size is reported once per version.
class ListFileWatch {
public:
    ListFileWatch(FileSystem& files, const Clock& clock, Logs& logs, std::string listName, ListFileLimits limits,
                  std::int64_t periodMs);

    // The lines of the file when it exists and its stamp changed since the last version
    // read whole; nothing otherwise. A version that changed while it was read is not
    // taken, and the next period is shortened to a second so that it is read again soon.
    std::optional<std::vector<std::string>> readIfChanged(const std::string& path);
    // The next read takes the file even when it did not change.
    void forgetStamp();

    // True once each period (steady time); the first period starts at the first call.
    bool periodDue();

private:
    FileSystem& files_;
    const Clock& clock_;
    Logs& logs_;
    std::string listName_;
    ListFileLimits limits_;
    std::int64_t periodMs_;
    std::optional<ListFileStamp> stamp_;
    std::optional<ListFileStamp> refusedStamp_;
    std::optional<std::int64_t> nextDueMs_;
};

}  // namespace iplib
