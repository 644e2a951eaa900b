// The console's socket side on its own, with small limits: a WebSocket client that never
// reads is closed once its updates pass the bound (and the others go on), and an idle
// HTTP connection is closed.
#include "console/console_server.h"

#include "support/console_client.h"
#include "system/program_harness.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace iplib::console {
namespace {

using namespace std::chrono_literals;

// A server on its own event thread that accepts every upgrade and records its error log.
class ServerOnThread {
public:
    explicit ServerOnThread(ConsoleLimits limits)
        : server_(io_, limits,
                  [](const ConsoleRequest& request) {
                      // Every request gets 200 "ok", and an upgrade is accepted exactly when the
                      // request asks for one, so any WebSocket client the tests open is let in.
                      ConsoleResponse answer = ConsoleResponse::text(200, "ok");
                      answer.acceptWebSocket = request.webSocketUpgrade;
                      return answer;
                  },
                  [this](const std::string& line) {
                      // The error-log callback runs on the event thread while log() is read from
                      // the test thread, so both take mutex_.
                      std::lock_guard lock(mutex_);
                      log_ += line + "\n";
                  }) {
        std::string error;
        // Port 0 lets the system pick a free port, read back through port(); a failed listen
        // throws before the thread starts.
        if (!server_.listen("127.0.0.1", 0, &error)) throw std::runtime_error(error);
        // run() does not return when there is no pending work because guard_ keeps the context
        // busy; it returns only once the destructor resets guard_ and stops io_.
        thread_ = std::thread([this] { io_.run(); });
    }
    template <typename F>
    auto onThread(F f) {
        // Runs f on the event thread and blocks the caller until it has run, returning its result.
        // Capturing task by reference holds only because get() waits for task() to finish. Calling
        // this from the event thread itself would wait forever.
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        boost::asio::post(io_, [&task] { task(); });
        return result.get();
    }
    // The server is closed on its own loop first; stopping io_ before that would leave the posted
    // close unrun and onThread waiting forever. Then the guard is released and the loop stopped so
    // join returns.
    ~ServerOnThread() {
        onThread([this] { server_.close(); });
        guard_.reset();
        io_.stop();
        thread_.join();
    }

    std::uint16_t port() const { return server_.port(); }
    std::string log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    ConsoleServer& server() { return server_; }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
    ConsoleServer server_;
    std::mutex mutex_;
    std::string log_;
    std::thread thread_;
};

TEST(ConsoleServer, AWebSocketClientThatNeverReadsIsClosedAndTheOthersGoOn) {
    ConsoleLimits limits;
    // A 256 KiB bound is four 64 KiB updates queued beyond what the stalled client's socket
    // buffers absorb.
    limits.maxWebSocketQueuedBytes = 256 * 1024;
    ServerOnThread server(limits);
    iplib::testing::ConsoleSocket stalled(server.port(), {});
    iplib::testing::ConsoleSocket reading(server.port(), {});
    ASSERT_EQ(stalled.refusal, "");
    ASSERT_EQ(reading.refusal, "");
    // Both clients must be registered before the first broadcast, or an early update could miss
    // one.
    ASSERT_TRUE(iplib::test::eventually([&] { return server.onThread([&] { return server.server().webSocketClients(""); }) == 2; }));

    // Far more than the socket buffers and the bound hold; the reading client takes each.
    const std::string update(64 * 1024, 'u');
    bool stalledClosed = false;
    // Each round waits for the reading client to take its update, so only the stalled client's
    // queue grows. The loop ends once the log names the closing, and it stops after at most 400
    // rounds (25 MiB).
    for (int i = 0; i < 400 && !stalledClosed; ++i) {
        server.onThread([&] { server.server().broadcast("", update); });
        ASSERT_EQ(reading.next(10s), std::optional<std::string>(update)) << "update " << i;
        stalledClosed = server.log().find("CONSOLE CLIENT TOO SLOW, UPDATES DROPPED AND CLIENT CLOSED:127.0.0.1:") !=
                        std::string::npos;
    }
    EXPECT_TRUE(stalledClosed) << server.log();
    // The count falls to 1, and a later broadcast still reaches the reader.
    EXPECT_TRUE(iplib::test::eventually([&] { return server.onThread([&] { return server.server().webSocketClients(""); }) == 1; }));
    server.onThread([&] { server.server().broadcast("", "after"); });
    EXPECT_EQ(reading.next(10s), std::optional<std::string>("after"));
}

TEST(ConsoleServer, AnIdleConnectionIsClosedAfterItsTime) {
    ConsoleLimits limits;
    limits.idleSeconds = 1;
    ServerOnThread server(limits);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket idle(io);
    idle.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
    // The raw connection never sends a request, so only the idle limit can end it.
    ASSERT_TRUE(iplib::test::eventually([&] { return server.onThread([&] { return server.server().connections(); }) == 1; }));
    char byte = 0;
    boost::system::error_code ec;
    idle.read_some(boost::asio::buffer(&byte, 1), ec);  // returns when the server closes it
    // eof means the server shut the connection down in order, not a reset or a read error.
    EXPECT_EQ(ec, boost::asio::error::eof);
    EXPECT_TRUE(iplib::test::eventually([&] { return server.onThread([&] { return server.server().connections(); }) == 0; }));
}

}  // namespace
}  // namespace iplib::console
