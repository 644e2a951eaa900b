/*
 * Tests ThreadIoPool, which runs each submitted job on a worker thread and passes its result to a
 * completion run on the EventLoop's thread. The tests check that split of threads, that shutdown
 * finishes every accepted job before refusing new ones, and that submit returns false once the
 * bound on waiting jobs is reached.
 */
#include "platform/io_pool.h"

#include "platform/event_loop.h"
#include "system/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using iplib::EventLoop;
using iplib::ThreadIoPool;
using iplib::test::runUntil;

TEST(IoPool, WorkRunsOnAWorkerAndItsResultComesBackOnTheEventThread) {
    EventLoop loop;
    ThreadIoPool pool(loop, 2);
    const auto eventThread = std::this_thread::get_id();
    std::vector<std::string> results;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pool.submit(
            [i, eventThread] {
                // The job tags its result with the thread it ran on, so the check below can tell
                // that no job ran on the event thread.
                return std::string(std::this_thread::get_id() == eventThread ? "event" : "worker") + std::to_string(i);
            },
            [&, eventThread](std::string result) {
                EXPECT_EQ(std::this_thread::get_id(), eventThread);
                results.push_back(std::move(result));
            }));
    }
    // Completions are delivered only while the loop runs.
    ASSERT_TRUE(runUntil(loop, [&] { return results.size() == 20; }));
    for (const auto& r : results) EXPECT_EQ(r.rfind("worker", 0), 0u) << r;
}

TEST(IoPool, ShutdownFinishesEveryAcceptedJobThenRefusesNewOnes) {
    EventLoop loop;
    std::atomic<int> done{0};
    std::atomic<bool> release{false};
    // One worker, so the blocking first job holds back all the others.
    ThreadIoPool pool(loop, 1);
    // The worker is held by the first job while five more queue behind it.
    ASSERT_TRUE(pool.submit(iplib::IoPool::Job([&] {
        while (!release) std::this_thread::sleep_for(1ms);
        ++done;
        return iplib::IoPool::Completion();
    })));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pool.submit(iplib::IoPool::Job([&] {
            ++done;
            return iplib::IoPool::Completion();
        })));
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release = true;
    });
    // Returns only once the first job has been released, about 20 ms later, and the five queued
    // jobs have run, so done is already 6 afterwards.
    pool.shutdown();
    releaser.join();
    EXPECT_EQ(done, 6);
    EXPECT_FALSE(pool.submit(iplib::IoPool::Job([] { return iplib::IoPool::Completion(); })));
}

TEST(IoPool, RefusesJobsBeyondItsBoundOfWaitingOnes) {
    EventLoop loop;
    std::atomic<bool> release{false};
    // One worker and at most two jobs waiting.
    ThreadIoPool pool(loop, 1, 2);
    auto blocking = iplib::IoPool::Job([&] {
        while (!release) std::this_thread::sleep_for(1ms);
        return iplib::IoPool::Completion();
    });
    ASSERT_TRUE(pool.submit(blocking));
    // Wait until the worker has taken it, so that the queue is empty again.
    std::this_thread::sleep_for(50ms);
    // With the worker busy, these two fill the queue and the third is refused.
    EXPECT_TRUE(pool.submit(blocking));
    EXPECT_TRUE(pool.submit(blocking));
    EXPECT_FALSE(pool.submit(blocking));
    release = true;
}
