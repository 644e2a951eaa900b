// sync_bench: what "acknowledged means stored" costs on this machine's disk. Ticks of
// appended packet lines go through the durable ACK module on the real I/O pool, and the
// time from the end of a tick to its last ACK being released is measured (the group
// fdatasync of the file, then the fsync of its folder), with the work file promoted by a
// rename every few ticks as the link folder's consumer makes it.
//
// Run it on the file system of the link folder (--folder): on tmpfs a sync costs nothing.
// It prints figures and asserts nothing.

#include "support/bench_options.h"
#include "support/figures.h"
#include "support/statistics.h"

#include "exchange/durable_acks.h"
#include "platform/event_loop.h"
#include "platform/file_sync.h"
#include "platform/io_pool.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace bench;

struct Settings {
    std::string folder = ".";
    std::size_t ticks = 2000;
    std::size_t linesPerTick = 10;
};

int run(const Settings& settings) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(settings.folder) / ("iplib-sync-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string work = (folder / "FILE_PAQ.TMP").string();
    std::printf("== sync_bench: %zu ticks of %zu lines in %s\n", settings.ticks, settings.linesPerTick,
                folder.string().c_str());

    iplib::EventLoop loop;
    iplib::RealFileSyncer syncer;
    iplib::ThreadIoPool pool(loop, 1);
    std::size_t errors = 0;
    iplib::DurableAcks acks(true, syncer, pool, [&](const std::string& e) {
        if (++errors <= 5) std::printf("  error: %s\n", e.c_str());
    });
    std::vector<double> tickToAck;
    const std::string line(60, 'x');
    std::size_t tick = 0;
    std::function<void()> nextTick = [&] {
        if (tick == settings.ticks) {
            loop.stop();
            return;
        }
        for (std::size_t i = 0; i < settings.linesPerTick; ++i) {
            std::ofstream(work, std::ios::binary | std::ios::app) << line << "\r\n";
            acks.noteAppended(work);
        }
        const auto ended = std::chrono::steady_clock::now();
        acks.whenDurable([&, ended] {
            tickToAck.push_back(milliseconds(std::chrono::steady_clock::now() - ended));
            loop.post(nextTick);
        });
        if (++tick % 5 == 0) fs::rename(work, folder / ("FILE_PAQ.OK" + std::to_string(tick)));
        acks.endOfTick();
    };
    loop.post(nextTick);
    loop.run();
    pool.shutdown();
    fs::remove_all(folder);

    auto summary = summarize(tickToAck);
    std::printf("end of tick -> ACKs released   %s\n", describeMilliseconds(summary).c_str());
    std::printf("                               (floor: an fdatasync of a small append, about 0.1 ms)\n");
    std::printf("sync errors: %zu\n", errors);
    printFigure("group sync end of tick -> ACK p99", summary ? std::optional(summary->p99) : std::nullopt, "ms",
                "floor 0.1");
    printFigure("group sync end of tick -> ACK median", summary ? std::optional(summary->median) : std::nullopt, "ms",
                "floor 0.1");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Settings settings;
    const std::vector<OptionDefinition> definitions = {
        {"--folder", "DIR", "folder on the file system to measure (default: the current one)", text(settings.folder)},
        {"--ticks", "N", "ticks measured (default 2000)", wholeNumber(settings.ticks, 1, 1000000)},
        {"--lines", "N", "lines appended per tick (default 10)", wholeNumber(settings.linesPerTick, 1, 100000)},
    };
    return parseAndRun(argc, argv, "Time from the end of a tick to its ACKs released after the group sync.", definitions,
                       [&] { return run(settings); });
}
