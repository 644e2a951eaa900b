// What the library needs from its process: the single-copy check, signals that ask for
// the shutdown, the program's folder, and enough file descriptors for 1000+ links.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace iplib {

class EventLoop;

// Makes a running copy of the library seen by the copies started after it, for as long as
// it is alive. Every copy is seen, also one started with "-MUL": a copy that must run
// alone ends when any other copy runs. Computer-wide: two copies on different drive roots
// still see each other. The name can be moved with IPLIB_SINGLE_COPY_NAME so that tests
// can run side by side.
class SingleCopyLock {
public:
    // For a copy that must run alone: null when another copy runs, with or without "-MUL"
    // (or when the system gives no socket to hold the lock with).
    static std::unique_ptr<SingleCopyLock> acquire();
    // For a copy started with "-MUL": never refused by other copies; it only makes this
    // copy seen. Null only when the system gives no socket.
    static std::unique_ptr<SingleCopyLock> announce();
    ~SingleCopyLock();
    SingleCopyLock(const SingleCopyLock&) = delete;
    SingleCopyLock& operator=(const SingleCopyLock&) = delete;

private:
    explicit SingleCopyLock(int fd) : fd_(fd) {}
    int fd_;
};

// Whether the text of /proc/net/unix lists a bound abstract socket whose name starts
// with the prefix (the system shows an abstract name with a leading "@").
bool abstractSocketListed(const std::string& procNetUnix, const std::string& namePrefix);

// Calls the handler on the event thread when SIGTERM or SIGINT arrives.
class ShutdownSignals {
public:
    ShutdownSignals(EventLoop& loop, std::function<void()> onSignal);
    ~ShutdownSignals();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Folder of the running executable, with a trailing "/".
std::string programFolder();

// Raises the soft limit of open files to the hard limit (at least `wanted` when allowed);
// returns the soft limit in force afterwards.
long raiseOpenFilesLimit(long wanted);

}  // namespace iplib
