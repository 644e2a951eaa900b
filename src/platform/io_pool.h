// A small pool of worker threads for I/O that may block for long (fdatasync, a slow
// network share), so that the event thread never waits on it.
//
// A job is handed over whole: its work runs on a worker and returns the completion, a
// function carrying the work's result by value, which runs on the event thread. Work
// must touch nothing the event thread uses; it gets everything it needs captured by
// value (or by a pointer nobody else holds any more) and hands everything back through
// the completion.
//
// Completions run in the order their work ended. A client object that may be destroyed
// before its completions run guards them itself (for example with a weak token).
#pragma once

#include "core/limits.h"
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace iplib {

class EventLoop;

class IoPool {
public:
    using Completion = std::function<void()>;  // runs on the event thread
    using Job = std::function<Completion()>;   // runs on a worker

    virtual ~IoPool() = default;

    // Accepts the job, or refuses it (false) when the pool is shutting down or already
    // holds its bound of waiting jobs. A refused job is dropped unrun; the caller says so
    // in its error log.
    virtual bool submit(Job job) = 0;

    // Typed form: `work(...)` on a worker, then `done(result)` on the event thread.
    template <class Work, class Done>
    bool submit(Work work, Done done) {
        return submit(Job([work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            return Completion([done, result = std::move(result)]() mutable { done(std::move(result)); });
        }));
    }
};

// Worker threads posting their completions to the event loop.
//
// Shutdown: shutdown() (also run by the destructor) refuses new jobs, lets the workers
// finish every job already accepted, queued ones included, and joins them. Finishing
// rather than dropping is the rule because accepted work is a durability promise (a sync
// of lines already written); the cost is that shutdown waits for a slow share. The
// completions of the last jobs are posted to the loop and run if it runs again (as it
// does during the library's stop).
class ThreadIoPool final : public IoPool {
public:
    static constexpr std::size_t kDefaultMaxWaitingJobs = limits::IoJobsWaiting;

    // `workers` is clamped to 1..2.
    ThreadIoPool(EventLoop& loop, std::size_t workers, std::size_t maxWaitingJobs = kDefaultMaxWaitingJobs);
    ~ThreadIoPool() override;
    ThreadIoPool(const ThreadIoPool&) = delete;
    ThreadIoPool& operator=(const ThreadIoPool&) = delete;

    using IoPool::submit;
    bool submit(Job job) override;
    void shutdown();

private:
    void workerLoop();

    EventLoop& loop_;
    const std::size_t maxWaitingJobs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace iplib
