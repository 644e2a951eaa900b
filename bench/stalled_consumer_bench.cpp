// stalled_consumer_bench: the customer's software stops taking FILE_PAQ.OK (a weekend, a
// hung import job) while the terminals keep punching. What grows must be the files on
// disk (the packet work file, and the spool should the link folder refuse writes), never
// the library's memory or its descriptors; and when the consumer starts again every
// record it was told was received arrives, once and in each terminal's order.
//
// Printed while it stalls, every --sample seconds: the records ACKed so far, the packet
// work file and spool sizes, the library's resident memory (VmRSS, VmHWM) and open
// descriptors. Then the drain: how long the consumer took to catch up.
//
// It prints figures and asserts nothing: the aims in the output are for the reader.

#include "support/bench_options.h"
#include "support/figures.h"
#include "support/link_consumer.h"
#include "support/packet_line.h"
#include "support/process_usage.h"
#include "support/punching.h"
#include "support/site_under_test.h"
#include "support/stop_request.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace bench;
using namespace std::chrono_literals;

// Defaults for a run; the setters in main's option table hold references to these fields and
// overwrite them before run is called, so the help texts there must match these numbers.
struct Settings {
    SiteOptions site;
    double rate = 30;           // per terminal
    double stallSeconds = 180;
    double sampleSeconds = 10;
    double drainSeconds = 120;  // the longest the drain may take
};

using RecordKey = std::pair<int, std::uint64_t>;  // terminal number, punch sequence

// What the consumer read, in the order read: per terminal, the sequences.
class Arrivals {
public:
    // Lines that parsePacketLine rejects are skipped and not counted. Each arrival of a (terminal,
    // sequence) key adds one, so a duplicate shows as a count above 1 in times().
    void add(const std::vector<std::string>& lines) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines)
            if (const auto p = parsePacketLine(line)) {
                ++times_[{p->terminalNumber, p->sequence}];
                auto& last = lastSequence_[p->terminalNumber];
                // Out of order means not above the highest sequence already read for that
                // terminal: reading 5, 7, 6 counts one (6 is not above 7), and a second 7 counts
                // as well.
                if (p->sequence <= last) ++outOfOrder_;
                // Keeps the highest sequence, not the latest, so after 5, 7, 6 the next line is
                // compared with 7.
                last = std::max(last, p->sequence);
                ++lines_;
            }
    }
    std::size_t lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Returns a copy taken under the lock, so the caller can walk it while the consumer callback
    // keeps adding.
    std::map<RecordKey, int> times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t outOfOrder() const {
        std::lock_guard lock(mutex_);
        return outOfOrder_;
    }

private:
    // Mutable so the const readers can lock. add runs from the consumer callback while run polls
    // lines() from its own loop.
    mutable std::mutex mutex_;
    std::map<RecordKey, int> times_;
    std::map<int, std::uint64_t> lastSequence_;
    std::size_t outOfOrder_ = 0;
    std::size_t lines_ = 0;
};

// Uses the error_code overload, which does not throw. A file that does not exist reads as 0 bytes,
// for example the spool while the link folder still accepts writes.
std::uint64_t fileBytes(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// A count that cannot be read prints as 0 descriptors.
std::size_t openDescriptors(pid_t pid) { return openDescriptorCount(pid).value_or(0); }

std::size_t ackedSoFar(SiteUnderTest& site) { return site.fleetTotals().counters.acks; }

// The order matters. The library starts and the terminals connect, then a baseline is taken. The
// terminals punch with no consumer reading for the whole stall, then punching stops and the
// consumer starts. Arrivals are then compared with what each terminal saw ACKed.
int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    std::printf("== stalled_consumer_bench: %zu terminals punching %g times a second each (%g/s); the consumer "
                "stalls for %.0f s, then reads again\n",
                n, settings.rate, settings.rate * static_cast<double>(n), settings.stallSeconds);
    SiteUnderTest site(settings.site, stop);
    Arrivals arrivals;
    // Built here but started only after the stall, so this consumer does not read FILE_PAQ.OK
    // while the terminals punch. The first callback feeds arrivals and the second does nothing.
    LinkConsumer consumer(site.linkFolder(),
                          {[&](std::vector<std::string>& lines, SteadyClock::time_point) { arrivals.add(lines); },
                           [](std::vector<std::string>&, SteadyClock::time_point) {}});
    std::string error;
    // startLibrary runs only if prepare succeeded. Either one leaves its reason in error.
    if (!site.prepare(&error) || !site.startLibrary(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    std::printf("library: %s (pid %d)\n", site.options().program.c_str(), static_cast<int>(site.library().pid()));
    if (!site.waitForAllConnected() || !site.waitForStartupCommands()) return 1;
    const pid_t pid = site.library().pid();
    const std::string workFile = site.linkFolder() + "FILE_PAQ.TMP";
    const std::string spoolFile = site.linkFolder() + "PAQ_SPOOL.TXT";

    // Taken before any punch, so the growth figures below are differences from this baseline.
    const long rssAtStart = statusKiB(pid, "VmRSS").value_or(0);
    const std::size_t fdsAtStart = openDescriptors(pid);
    std::printf("before the stall: VmRSS %ld KiB, %zu descriptors\n", rssAtStart, fdsAtStart);
    std::printf("%8s %10s %14s %12s %10s %10s %5s\n", "seconds", "ACKed", "work file B", "spool B", "VmRSS KiB",
                "VmHWM KiB", "fds");

    startPunching(site.fleet(), settings.rate, true);
    const auto stallStart = SteadyClock::now();
    long rssMax = rssAtStart;
    std::size_t fdsMax = fdsAtStart;
    std::uint64_t diskAtEnd = 0;
    // Each step is clipped to what is left of the stall, so the samples end exactly at
    // stallSeconds. For example, a 25 s stall with --sample 10 pauses 10, 10 and 5 s and prints
    // rows at 10, 20 and 25.
    for (double elapsed = 0; elapsed < settings.stallSeconds;) {
        const double step = std::min(settings.sampleSeconds, settings.stallSeconds - elapsed);
        // A failed pause ends the run with 1 and skips the remaining samples and the drain.
        if (!site.pause(std::chrono::milliseconds(static_cast<long>(step * 1000)))) return 1;
        elapsed += step;
        const long rss = statusKiB(pid, "VmRSS").value_or(0);
        const long hwm = statusKiB(pid, "VmHWM").value_or(0);
        const std::size_t fds = openDescriptors(pid);
        rssMax = std::max(rssMax, rss);
        fdsMax = std::max(fdsMax, fds);
        // Overwritten at every sample, so after the loop it holds the total of both files at the
        // last sample.
        diskAtEnd = fileBytes(workFile) + fileBytes(spoolFile);
        std::printf("%8.0f %10zu %14llu %12llu %10ld %10ld %5zu\n", elapsed, ackedSoFar(site),
                    static_cast<unsigned long long>(fileBytes(workFile)),
                    static_cast<unsigned long long>(fileBytes(spoolFile)), rss, hwm, fds);
    }
    stopPunching(site.fleet());
    // Measured from the clock rather than summed from the steps, so it includes the sampling time.
    // It is the divisor of the ACK rate printed below.
    const double stalledFor = std::chrono::duration<double>(SteadyClock::now() - stallStart).count();
    std::this_thread::sleep_for(1s);  // the last ACKs come back
    // Read after the wait, this is the line count the drain waits for.
    const std::size_t acked = ackedSoFar(site);

    // The consumer reads again.
    const auto drainStart = SteadyClock::now();
    if (!consumer.start(&error)) {
        std::printf("cannot start the consumer: %s\n", error.c_str());
        return 1;
    }
    const auto drainEnd = drainStart + std::chrono::milliseconds(static_cast<long>(settings.drainSeconds * 1000));
    while (arrivals.lines() < acked && SteadyClock::now() < drainEnd && site.healthy()) std::this_thread::sleep_for(50ms);
    const double drained = std::chrono::duration<double>(SteadyClock::now() - drainStart).count();
    std::this_thread::sleep_for(1s);  // anything more that comes is a duplicate
    const long rssAfterDrain = statusKiB(pid, "VmRSS").value_or(0);
    site.stopLibrary();
    consumer.stop();

    const auto times = arrivals.times();
    std::size_t missing = 0, duplicated = 0;
    // Fleet index k is terminal number k + 1 in the lines. A frame counts as missing when it has
    // an ACK time but its key was never read.
    for (std::size_t k = 0; k < n; ++k) {
        const int number = static_cast<int>(k + 1);
        for (const auto& [sequence, timing] : site.fleet()[k].frameTimings())
            if (timing.ackedAt && !times.count({number, sequence})) ++missing;
    }
    // Each key read more than once adds its extra reads: a key read 3 times adds 2.
    for (const auto& [key, count] : times)
        if (count > 1) duplicated += static_cast<std::size_t>(count - 1);

    const double perSecond = static_cast<double>(acked) / stalledFor;
    std::printf("stalled %.1f s: %zu records ACKed (%.0f/s), %llu bytes waiting on disk at the end\n", stalledFor, acked,
                perSecond, static_cast<unsigned long long>(diskAtEnd));
    std::printf("drain: %zu lines read in %.1f s once the consumer read again\n", arrivals.lines(), drained);
    // rssMax starts at rssAtStart, so this difference is never negative. Dividing by 1024 turns
    // KiB into MiB.
    printFigure("resident memory growth during the stall", static_cast<double>(rssMax - rssAtStart) / 1024.0, "MiB",
                "aim: under 5 MiB whatever the length (bounded); floor 0");
    printFigure("resident memory after the drain", static_cast<double>(rssAfterDrain) / 1024.0, "MiB", "");
    printFigure("descriptor growth during the stall", static_cast<double>(fdsMax - fdsAtStart), "",
                "aim: 0 to 2 (the sync worker's held files); floor 0");
    printFigure("bytes waiting on disk at the end of the stall", static_cast<double>(diskAtEnd), "B",
                "about 44 B a record ACKed; grows with the stall, on disk only");
    printFigure("drain time", drained, "s", "aim: under 10 % of the stall");
    printFigure("ACKed records missing", static_cast<double>(missing), "", "must be 0");
    printFigure("records delivered twice", static_cast<double>(duplicated), "", "must be 0");
    printFigure("records out of their terminal's order", static_cast<double>(arrivals.outOfOrder()), "", "must be 0");
    return 0;
}

}  // namespace

// Terminals default to 10 here, before the table captures the field, so --help and the run agree.
// The setters reject values outside each range, for example --terminals 0.
int main(int argc, char** argv) {
    Settings settings;
    settings.site.terminals = 10;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 10)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--rate", "R", "punches per second per terminal (default 30)", seconds(settings.rate, 0.01, 1000)},
        {"--duration", "S", "seconds the consumer stalls while the terminals punch (default 180)",
         seconds(settings.stallSeconds, 1, 7 * 24 * 3600)},
        {"--sample", "S", "seconds between two samples of the stall (default 10)", seconds(settings.sampleSeconds, 0.5, 3600)},
        {"--drain", "S", "longest wait for the consumer to catch up, in seconds (default 120)",
         seconds(settings.drainSeconds, 1, 3600)},
    };
    return runSiteBenchmark(argc, argv,
                            "The library's memory, descriptors and files while the customer's software stops reading, "
                            "and whether everything arrives once it reads again.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
