// An I/O pool for unit tests: it only queues the jobs, and runs them (work, then
// completion, both on the test's thread) when the test says so, so a test decides
// exactly when a piece of blocking I/O "finishes".
#pragma once

#include "platform/io_pool.h"

#include <cstddef>
#include <deque>

namespace iplib::testing {

class ManualIoPool final : public IoPool {
public:
    using IoPool::submit;
    bool submit(Job job) override {
        if (refuse) return false;
        jobs_.push_back(std::move(job));
        return true;
    }

    std::size_t waiting() const { return jobs_.size(); }

    // Runs the oldest job's work and then its completion; false when none waits.
    bool runNext() {
        if (jobs_.empty()) return false;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (Completion completion = job()) completion();
        return true;
    }
    void runAll() {
        while (runNext()) {
        }
    }

    bool refuse = false;  // refuse every job from now on, as a pool shutting down does

private:
    std::deque<Job> jobs_;
};

}  // namespace iplib::testing
