/*
 * Runs blocking jobs on one or two threads that share a mutex-guarded queue, bounded by
 * maxWaitingJobs. Each worker pops a job, runs it outside the lock and posts any completion it
 * returns to the event loop. shutdown() refuses new jobs, lets the workers empty the queue and
 * joins them.
 */
#include "platform/io_pool.h"

#include "platform/event_loop.h"

#include <algorithm>

namespace iplib {

ThreadIoPool::ThreadIoPool(EventLoop& loop, std::size_t workers, std::size_t maxWaitingJobs)
    : loop_(loop), maxWaitingJobs_(std::max<std::size_t>(maxWaitingJobs, 1)) {
    // For example, 0 workers becomes 1 and 8 becomes 2.
    const std::size_t count = std::clamp<std::size_t>(workers, 1, 2);
    for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadIoPool::~ThreadIoPool() { shutdown(); }

bool ThreadIoPool::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        // A bound of 0 was raised to 1, so a job is refused only when one is already waiting.
        if (stopping_ || waiting_.size() >= maxWaitingJobs_) return false;
        waiting_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void ThreadIoPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
}

void ThreadIoPool::workerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Workers leave only when the queue is empty, so queued jobs still run after stopping_
            // is set.
            if (waiting_.empty()) return;  // stopping, and every accepted job is done
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // The job runs without the lock, so submit() and other workers are not blocked by slow
        // I/O.
        Completion completion = job();
        if (completion) loop_.post(std::move(completion));
    }
}

}  // namespace iplib
