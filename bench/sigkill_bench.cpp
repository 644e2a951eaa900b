// sigkill_bench: does anything a terminal was told was received go missing when the
// library is killed (kill -9) under load? A small fleet punches steadily; the library is
// killed at a random moment, started again on the same root, killed again, and so on;
// last it runs until it has written out what it kept, and stops cleanly. Every record the
// terminals saw ACKed must then be in what the customer side read from FILE_PAQ.OK, in
// the packet files left behind, or in the spool. Also counted: records delivered twice.
//
// A kill -9 leaves the page cache alone, so this shows records lost between the ACK and
// the write; a power loss (which also loses what was never synced) cannot be shown here.
// Also counted: lines in the link files or the spool that are no whole packet line (a
// write cut by the kill), and files that end without their last line's CR LF.
//
// Doubled records allowed: only when the spool was being written out at the kill. A
// spooled line is counted as written (PAQ_SPOOL_SENT.TXT) after the tick that wrote it, so
// a kill in between repeats at most the spooled packets of that one tick. In this run the
// link folder never fails, so nothing is spooled and the count must be 0. (A real terminal
// also sends a record again when the kill came between its line being stored and its ACK
// leaving; the restarted library has no memory of it, so the customer's software reads it
// twice. The simulated terminals never send again.)

#include "support/bench_options.h"
#include "support/figures.h"
#include "support/link_consumer.h"
#include "support/punching.h"
#include "support/record_count.h"
#include "support/site_under_test.h"
#include "support/statistics.h"
#include "support/stop_request.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>
#include <utility>

namespace {

using namespace bench;
using namespace std::chrono_literals;

struct Settings {
    SiteOptions site;
    double rate = 20;
    std::size_t kills = 20;
    double longestRunSeconds = 3;
    double drainSeconds = 10;
    std::size_t seed = 1;
};

std::string fileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file left behind whose last line lacks its CR LF: a write the kill cut short.
bool endsCut(const std::string& content) { return !content.empty() && !content.ends_with("\r\n"); }

bool startAndConnect(SiteUnderTest& site) {
    std::string error;
    if (!site.startLibrary(&error)) {
        std::printf("cannot start the library: %s\n", error.c_str());
        return false;
    }
    return site.waitForAllConnected().has_value();
}

int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    std::printf("== sigkill_bench: %zu terminals punching %g times a second each; %zu kills -9, each after up to %.1f s\n",
                n, settings.rate, settings.kills, settings.longestRunSeconds);
    SiteUnderTest site(settings.site, stop);
    RecordCount delivered;
    LinkConsumer consumer(site.linkFolder(),
                          {[&](std::vector<std::string>& lines, SteadyClock::time_point) { delivered.add(lines); },
                           [](std::vector<std::string>&, SteadyClock::time_point) {}});
    std::string error;
    if (!site.prepare(&error) || !consumer.start(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    std::printf("library: %s\n", site.options().program.c_str());

    std::mt19937 random(static_cast<std::uint32_t>(settings.seed));
    std::uniform_real_distribution<double> runFor(0.2, settings.longestRunSeconds);
    for (std::size_t kill = 1; kill <= settings.kills; ++kill) {
        if (!startAndConnect(site)) return 1;
        // The library sets every terminal's clock as its link comes up and again at the
        // first second ending in 5; a data frame arriving with the terminal's answer to
        // such an exchange is dropped unacknowledged, as the protocol has it. A real
        // terminal sends it again; the simulated ones do not, and match the library's ACKs
        // to their frames in order, so such a drop would show as records "ACKed" and
        // missing. So the punching starts once those exchanges are through.
        if (!site.waitForStartupCommands()) return 1;
        startPunching(site.fleet(), settings.rate, true);
        const double seconds = runFor(random);
        if (!site.pause(std::chrono::milliseconds(static_cast<long>(seconds * 1000)))) return 1;
        const std::string how = site.killLibrary();
        stopPunching(site.fleet());
        std::printf("kill %zu after %.2f s of punching: %s\n", kill, seconds, how.c_str());
        std::this_thread::sleep_for(300ms);  // the terminals see their links drop
    }
    // Last start: what was kept in the spool or left in the work file goes out.
    if (!startAndConnect(site)) return 1;
    if (!site.pause(std::chrono::milliseconds(static_cast<long>(settings.drainSeconds * 1000)))) return 1;
    site.stopLibrary();
    std::this_thread::sleep_for(500ms);  // the consumer takes a last ready file
    consumer.stop();

    std::map<RecordKey, int> read = delivered.snapshot();
    // Left behind: the two link names, and the spool (which may repeat lines already
    // written, so it counts for "missing" only).
    std::map<RecordKey, int> present = read;
    RecordCount leftover;
    std::size_t cutFiles = 0;
    for (const char* name : {"FILE_PAQ.OK", "FILE_PAQ.TMP"}) {
        const std::string content = fileContent(site.linkFolder() + name);
        cutFiles += endsCut(content) ? 1 : 0;
        leftover.add(splitLinkLines(content));
    }
    for (const auto& [key, times] : leftover.snapshot()) {
        read[key] += times;
        present[key] += times;
    }
    RecordCount spooled;
    const std::string spool = fileContent(site.linkFolder() + "PAQ_SPOOL.TXT");
    cutFiles += endsCut(spool) ? 1 : 0;
    spooled.add(splitLinkLines(spool));
    for (const auto& [key, times] : spooled.snapshot()) present[key] += times;

    std::size_t acked = 0, sent = 0, missing = 0, duplicated = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const int number = static_cast<int>(k + 1);
        for (const auto& [sequence, timing] : site.fleet()[k].frameTimings()) {
            ++sent;
            if (!timing.ackedAt) continue;
            ++acked;
            if (!present.count({number, sequence})) {
                if (++missing <= 10) std::printf("  missing: terminal %d record %llu\n", number,
                                                 static_cast<unsigned long long>(sequence));
            }
        }
    }
    for (const auto& [key, times] : read)
        if (times > 1) duplicated += static_cast<std::size_t>(times - 1);
    std::printf("records sent %zu, ACKed %zu, read by the customer side or left in the packet files %zu\n", sent, acked,
                read.size());
    std::printf("ACKed but missing:      %zu   (must be 0)\n", missing);
    std::printf("delivered twice or more: %zu   (must be 0)\n", duplicated);
    const std::size_t partial = delivered.partialLines() + leftover.partialLines() + spooled.partialLines() + cutFiles;
    std::printf("partial lines:          %zu   (must be 0; %zu of them files left without a last CR LF)\n", partial,
                cutFiles);
    printFigure("ACKed records missing after kill -9", static_cast<double>(missing), "", "must be 0");
    printFigure("records duplicated after kill -9", static_cast<double>(duplicated), "", "must be 0");
    printFigure("partial lines in the link files and the spool", static_cast<double>(partial), "", "must be 0");
    printFigure("kills -9 with restarts", static_cast<double>(settings.kills), "", "");
    printFigure("records ACKed in the kill run", static_cast<double>(acked), "", "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.site.terminals = 20;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 20)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--rate", "R", "punches per second per terminal (default 20)", seconds(settings.rate, 0.01, 1000)},
        {"--kills", "K", "kills -9 of the library (default 20)", wholeNumber(settings.kills, 1, 1000)},
        {"--longest-run", "S", "longest punching before a kill, in seconds (default 3)",
         seconds(settings.longestRunSeconds, 0.3, 600)},
        {"--drain", "S", "seconds the last start runs (default 10)", seconds(settings.drainSeconds, 1, 600)},
        {"--seed", "N", "seed of the kill moments (default 1)", wholeNumber(settings.seed, 0, 1u << 31)},
    };
    return runSiteBenchmark(argc, argv, "Records ACKed to terminals but missing after the library is killed under load.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
