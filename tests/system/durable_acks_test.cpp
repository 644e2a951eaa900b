// Durable ACKs on real files, a real I/O pool and the real event loop: the descriptors
// held for a sync are all released again, whatever happened to the files meanwhile.
#include "exchange/durable_acks.h"

#include "platform/event_loop.h"
#include "platform/file_sync.h"
#include "platform/io_pool.h"
#include "system/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using iplib::DurableAcks;
using iplib::EventLoop;
using iplib::RealFileSyncer;
using iplib::ThreadIoPool;
using iplib::test::runUntil;
using iplib::test::TempFolder;

namespace {

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

void appendLine(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::binary | std::ios::app) << line << "\r\n";
}

TEST(DurableAcksOnDisk, AcksLeaveAfterTheSyncAndEveryDescriptorIsReleased) {
    TempFolder folder;
    EventLoop loop;
    RealFileSyncer syncer;
    ThreadIoPool pool(loop, 1);
    std::vector<std::string> errors;
    DurableAcks acks(true, syncer, pool, [&](const std::string& e) { errors.push_back(e); });
    const std::size_t before = openDescriptors();

    const std::string work = folder / "FILE_PAQ.TMP";
    int sent = 0;
    for (int tick = 0; tick < 3; ++tick) {
        appendLine(work, "0001,line " + std::to_string(tick));
        acks.noteAppended(work);
        acks.whenDurable([&] { ++sent; });
        // Promoted before the sync ran: the held descriptor follows the file.
        std::filesystem::rename(work, folder / ("FILE_PAQ.OK" + std::to_string(tick)));
        acks.endOfTick();
    }
    ASSERT_TRUE(runUntil(loop, [&] { return sent == 3 && !acks.syncRunning(); }));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(acks.counters().actionsNotDurable, 0u);
}

}  // namespace
