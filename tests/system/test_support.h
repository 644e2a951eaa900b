// Helpers for tests that run a real event loop, sockets and folders.
#pragma once

#include "platform/event_loop.h"
#include "support/temp_folder.h"

#include <boost/asio/executor_work_guard.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace iplib::test {

// Runs the loop's handlers until the condition holds; false when it still does not after
// the timeout. The timeout only guards against a hang: it is generous and never measured.
inline bool runUntil(EventLoop& loop, const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto& io = loop.context();
    auto guard = boost::asio::make_work_guard(io);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        io.run_one_for(std::chrono::milliseconds(20));
        if (io.stopped()) io.restart();
    }
    return true;
}

// Runs whatever is ready now, without waiting for anything new.
inline void runReady(EventLoop& loop) {
    loop.context().poll();
    if (loop.context().stopped()) loop.context().restart();
}

using iplib::testing::TempFolder;

}  // namespace iplib::test
