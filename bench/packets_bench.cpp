// packets_bench: how fast and how faithfully the library carries punches from many
// terminals to the customer's software. A fleet of simulated terminals punches at a
// steady rate with unique sequence numbers; a consumer takes "FILE_PAQ.OK" the moment it
// appears; every line is matched to the punch it carries. Prints the delivered rate, the
// latency from the punch leaving the terminal to its line being read, packets lost and
// duplicated, the library's processor share (busy and idle) and its peak memory.
//
// It prints figures and asserts nothing: the aims in the output are for the reader.

#include "support/bench_options.h"
#include "support/figures.h"
#include "support/link_consumer.h"
#include "support/packet_line.h"
#include "support/process_usage.h"
#include "support/punching.h"
#include "support/site_under_test.h"
#include "support/statistics.h"
#include "support/stop_request.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using namespace bench;
using namespace std::chrono_literals;

// Each entry of `rates` gets one stretch, run in the given order. `drainSeconds` caps the wait
// after each stretch, and `inStep` chooses synchronized over spread punching.
struct Settings {
    SiteOptions site;
    std::vector<double> rates{1, 10};
    double periodSeconds = 20;
    double idleSeconds = 10;
    double drainSeconds = 10;
    bool inStep = false;
};

// One packet line as the consumer read it. `terminalNumber` is 1-based, as printed in the line,
// and `readAt` is when its file was taken.
struct Delivery {
    int terminalNumber;
    std::uint64_t sequence;
    SteadyClock::time_point readAt;
};

// Every packet line the consumer read, in order, with the moment it was read.
class DeliveryLedger {
public:
    // Called from the consumer for each file read. The file is counted even when every line is
    // malformed. Only the first malformed line is kept as an example. A line with wrong address
    // digits is counted but still recorded.
    void record(std::vector<std::string>& lines, SteadyClock::time_point readAt) {
        std::lock_guard lock(mutex_);
        ++files_;
        for (const auto& line : lines) {
            auto p = parsePacketLine(line);
            if (!p) {
                ++malformed_;
                if (malformedExample_.empty()) malformedExample_ = line;
                continue;
            }
            if (!p->addressDigitsRight) ++wrongAddressDigits_;
            deliveries_.push_back({p->terminalNumber, p->sequence, readAt});
        }
    }
    // Its value serves as a start index for `since`, marking where a stretch's deliveries begin.
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return deliveries_.size();
    }
    // Returns a copy of the tail taken under the lock, so the caller can scan it while the
    // consumer keeps appending. An index at or past the end gives an empty vector.
    std::vector<Delivery> since(std::size_t index) const {
        std::lock_guard lock(mutex_);
        if (index >= deliveries_.size()) return {};
        return {deliveries_.begin() + static_cast<std::ptrdiff_t>(index), deliveries_.end()};
    }
    std::uint64_t files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }
    std::uint64_t malformed() const {
        std::lock_guard lock(mutex_);
        return malformed_;
    }
    std::string malformedExample() const {
        std::lock_guard lock(mutex_);
        return malformedExample_;
    }
    std::uint64_t wrongAddressDigits() const {
        std::lock_guard lock(mutex_);
        return wrongAddressDigits_;
    }

private:
    // `mutable` lets the const getters lock. The consumer's callback writes the ledger while `run`
    // and `report` read it.
    mutable std::mutex mutex_;
    std::vector<Delivery> deliveries_;
    std::uint64_t files_ = 0;
    std::uint64_t malformed_ = 0;
    std::uint64_t wrongAddressDigits_ = 0;
    std::string malformedExample_;
};

// The stretch of one rate: punching from `begin` to `stop`, draining until `end`. Every
// frame sent in [begin, end) belongs to it, as nothing punches outside the stretches.
struct Stretch {
    // `firstDelivery` and `filesBefore`/`filesAfter` are ledger positions taken around the
    // stretch. `framesNotSent` is a difference of fleet counters. `drained` is set only when the
    // drain loop saw enough lines.
    double rate = 0;
    SteadyClock::time_point begin, stop, end;
    std::size_t firstDelivery = 0;
    std::uint64_t filesBefore = 0, filesAfter = 0;
    std::uint64_t framesNotSent = 0;
    std::optional<double> libraryCpu, benchCpu;
    bool drained = false;
};

// Matches every delivered line of the stretch to a frame sent in [begin, end). Each frame starts
// at zero deliveries and is counted up per matching line. Zero deliveries means lost, more than
// one means duplicated.
void report(SiteUnderTest& site, const DeliveryLedger& ledger, const Stretch& s) {
    const double period = std::chrono::duration<double>(s.stop - s.begin).count();
    const std::size_t n = site.fleet().size();
    std::vector<Delivery> deliveries = ledger.since(s.firstDelivery);

    // (terminal index, sequence) -> times delivered, for every frame sent in the stretch.
    std::vector<std::unordered_map<std::uint64_t, int>> delivered(n);
    std::vector<std::map<std::uint64_t, terminal_sim::FrameTiming>> timings(n);
    std::size_t sent = 0, sentInPeriod = 0, notAcked = 0;
    std::vector<double> ackLatency;
    for (std::size_t k = 0; k < n; ++k) {
        for (auto& [sequence, timing] : site.fleet()[k].frameTimings()) {
            // Frames outside the window belong to another stretch and are left out here.
            if (timing.sentAt < s.begin || timing.sentAt >= s.end) continue;
            timings[k].emplace(sequence, timing);
            delivered[k].emplace(sequence, 0);
            ++sent;
            // `sentInPeriod` stops at `s.stop`, while `sent` also includes frames that went out
            // during the drain.
            if (timing.sentAt < s.stop) ++sentInPeriod;
            // A frame with no `ackedAt` by now counts as not acknowledged. ACK latency is
            // sent-to-ACK in milliseconds.
            if (timing.ackedAt)
                ackLatency.push_back(milliseconds(*timing.ackedAt - timing.sentAt));
            else
                ++notAcked;
        }
    }

    std::vector<double> latency;
    std::size_t unknown = 0, readInPeriod = 0;
    for (const auto& d : deliveries) {
        // Terminal number 1 maps to index 0. A number of 0 or less fails the first test. With 1000
        // terminals, number 1001 gives k = 1000 and fails the second, so both count as unknown.
        const auto k = static_cast<std::size_t>(d.terminalNumber - 1);
        if (d.terminalNumber < 1 || k >= n) {
            ++unknown;
            continue;
        }
        // A sequence missing from this stretch's map counts as unknown, for example a late line
        // from an earlier stretch.
        auto it = delivered[k].find(d.sequence);
        if (it == delivered[k].end()) {
            ++unknown;  // not a frame of this stretch
            continue;
        }
        if (d.readAt <= s.stop) ++readInPeriod;
        // The post-increment records latency only for the first read of a frame. A second read
        // raises the count to 2 without adding a sample.
        if (it->second++ == 0) latency.push_back(milliseconds(d.readAt - timings[k].at(d.sequence).sentAt));
    }
    std::size_t lost = 0, lostAfterAck = 0, duplicated = 0;
    for (std::size_t k = 0; k < n; ++k)
        for (auto& [sequence, times] : delivered[k]) {
            if (times == 0) {
                ++lost;
                if (timings[k].at(sequence).ackedAt) ++lostAfterAck;
            }
            // A frame read 3 times adds 2 to `duplicated`.
            if (times > 1) duplicated += static_cast<std::size_t>(times - 1);
        }

    const double offered = s.rate * static_cast<double>(n);
    std::printf("\nrate %g punches/s per terminal (offered %.0f packets/s), %.1f s measured:\n", s.rate, offered, period);
    // Rates divide by the measured period from begin to stop, which can run slightly past the
    // configured one.
    std::printf("  sent by the terminals   %.1f packets/s (%zu in the period, %zu with the drain)\n",
                static_cast<double>(sentInPeriod) / period, sentInPeriod, sent);
    std::printf("  delivered               %.1f packets/s read from FILE_PAQ.OK during the period\n",
                static_cast<double>(readInPeriod) / period);
    const auto latencySummary = summarize(latency);
    const auto ackSummary = summarize(ackLatency);
    std::printf("  latency sent->read      %s\n", describeMilliseconds(latencySummary).c_str());
    if (offered >= 999 && offered <= 1001) std::printf("                          (aim at 1000 packets/s: p99 under 5 ms)\n");
    std::printf("  library ACK after       %s\n", describeMilliseconds(ackSummary).c_str());
    if (notAcked) std::printf("  frames still without the library's ACK at the end of the drain: %zu\n", notAcked);
    std::printf("  lost                    %zu (of which ACKed by the library: %zu)%s\n", lost, lostAfterAck,
                s.drained ? "" : "  [drain period ended before everything arrived]");
    std::printf("  duplicated              %zu\n", duplicated);
    if (unknown) std::printf("  lines matching no frame of this rate: %zu\n", unknown);
    if (s.framesNotSent) std::printf("  frames the terminals could not send (no link or stalled): %llu\n",
                                     static_cast<unsigned long long>(s.framesNotSent));
    const auto files = s.filesAfter - s.filesBefore;
    // The average divides all lines read since `firstDelivery`, unknown ones included, by the
    // files read. For example, 20000 lines in 4000 files gives 5.0.
    if (files) std::printf("  FILE_PAQ.OK files read   %llu (%.1f lines each on average)\n",
                           static_cast<unsigned long long>(files),
                           static_cast<double>(deliveries.size()) / static_cast<double>(files));
    std::printf("  library CPU             %s of one core%s\n",
                s.libraryCpu ? format("%.1f %%", *s.libraryCpu).c_str() : "unknown",
                offered >= 999 && offered <= 1001 ? "   (aim at 1000 packets/s: under 10 %)" : "");
    const std::string at = format("at %.0f packets/s", offered);
    // The same 999..1001 band as the printed aims decides whether the figures carry the 1000
    // packets/s aims.
    const bool thousand = offered >= 999 && offered <= 1001;
    printFigure("packets latency p99 " + at, latencySummary ? std::optional(latencySummary->p99) : std::nullopt, "ms",
                thousand ? "aim under 5" : "");
    printFigure("packets ACK p99 " + at, ackSummary ? std::optional(ackSummary->p99) : std::nullopt, "ms",
                "floor 0.025 (a loopback round trip)");
    printFigure("packets lost " + at, static_cast<double>(lost), "", "must be 0");
    printFigure("packets duplicated " + at, static_cast<double>(duplicated), "", "must be 0");
    printFigure("packets library CPU " + at, s.libraryCpu, "% of a core", thousand ? "aim under 10" : "");
    if (s.benchCpu) std::printf("  benchmark process CPU   %.1f %% of one core (terminals and consumer)\n", *s.benchCpu);
}

// Startup order is prepare, consumer, then library. Next come the wait for every link and for the
// startup commands, then the idle window, then one stretch per rate.
int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    std::printf("== packets_bench: %zu simulated terminals from %s port %u; rates", n,
                settings.site.firstAddress.c_str(), settings.site.port);
    for (double r : settings.rates) std::printf(" %g", r);
    std::printf(" punches/s per terminal (%s), %.0f s each; idle %.0f s\n",
                settings.inStep ? "all in step" : "spread evenly", settings.periodSeconds, settings.idleSeconds);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteUnderTest site(settings.site, stop);
    DeliveryLedger ledger;
    // Counts the lines read from FILE_MSG.OK. It is printed only after `consumer.stop()`.
    std::uint64_t messageLines = 0;
    LinkConsumer consumer(site.linkFolder(),
                          {[&](std::vector<std::string>& lines, SteadyClock::time_point at) { ledger.record(lines, at); },
                           [&](std::vector<std::string>& lines, SteadyClock::time_point) { messageLines += lines.size(); }});
    std::string error;
    // Short-circuits at the first failure, so `error` holds that step's message.
    if (!site.prepare(&error) || !consumer.start(&error) || !site.startLibrary(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    std::printf("library: %s (pid %d)\n", site.options().program.c_str(), site.library().pid());

    const auto connected = site.waitForAllConnected();
    if (!connected) return 1;
    std::printf("all %zu terminals connected %.2f s after the library started\n", n, *connected);
    // The startup commands are waited for before the idle window, so that window is measured after
    // them.
    if (!site.waitForStartupCommands()) return 1;

    const pid_t pid = site.library().pid();
    {
        ProcessorShare idle(pid);
        if (!site.pause(std::chrono::milliseconds(static_cast<long>(settings.idleSeconds * 1000)))) return 1;
        const auto share = idle.percentOfOneCore();
        std::printf("idle: %zu links, no punches, %.0f s: library CPU %s of one core   (aim: under 2 %%)\n", n,
                    settings.idleSeconds, share ? format("%.2f %%", *share).c_str() : "unknown");
        printFigure("packets idle library CPU", share, "% of a core", "aim under 2");
    }

    for (double rate : settings.rates) {
        Stretch s;
        s.rate = rate;
        // Snapshots taken before punching let `report` and the drain test look only at what this
        // stretch added.
        s.firstDelivery = ledger.count();
        s.filesBefore = ledger.files();
        const auto before = site.fleetTotals().counters;
        s.begin = SteadyClock::now();
        ProcessorShare libraryCpu(pid);
        ProcessorShare benchCpu(getpid());
        // Spread over one punch interval, the terminals punch one after the other as a
        // steady stream; in step, they all punch at the same moments.
        startPunching(site.fleet(), rate, !settings.inStep);
        // `periodEnd` is counted from `s.begin`, so the time `startPunching` takes comes out of
        // the pause instead of lengthening the period.
        const auto periodEnd = s.begin + std::chrono::milliseconds(static_cast<long>(settings.periodSeconds * 1000));
        const bool ran = site.pause(std::chrono::duration_cast<std::chrono::milliseconds>(periodEnd - SteadyClock::now()));
        stopPunching(site.fleet());
        s.stop = SteadyClock::now();
        // Both shares are read before `ran` is checked. On a failed pause the run returns 1
        // without a report.
        s.libraryCpu = libraryCpu.percentOfOneCore();
        s.benchCpu = benchCpu.percentOfOneCore();
        if (!ran) return 1;

        // Drain: until every frame sent has been read once, or the drain period is over.
        const auto drainUntil = s.stop + std::chrono::milliseconds(static_cast<long>(settings.drainSeconds * 1000));
        std::this_thread::sleep_for(50ms);  // the stop reaches the terminals' thread
        while (SteadyClock::now() < drainUntil) {
            const auto now = site.fleetTotals().counters;
            // Compares counts only, and identities are settled in `report`. For example, 1000
            // terminals at 10/s for 20 s send 200000 frames, and the stretch is drained once
            // 200000 lines have been read since `firstDelivery`.
            if (ledger.count() - s.firstDelivery >= now.framesSent - before.framesSent) {
                s.drained = true;
                break;
            }
            if (!site.pause(100ms)) return 1;
        }
        // `s.end` closes the window `report` uses, so frames sent during the drain still belong to
        // this stretch.
        s.end = SteadyClock::now();
        s.filesAfter = ledger.files();
        // Only frames the terminals failed to send during this stretch are counted, by subtracting
        // the counter taken at its start.
        s.framesNotSent = site.fleetTotals().counters.framesNotSent - before.framesNotSent;
        report(site, ledger, s);
    }

    if (ledger.malformed())
        std::printf("\nlines of FILE_PAQ that are no packet line: %llu, for example \"%s\"\n",
                    static_cast<unsigned long long>(ledger.malformed()), ledger.malformedExample().c_str());
    std::printf("\npackets whose address digits are not the terminal number's last two: %llu\n",
                static_cast<unsigned long long>(ledger.wrongAddressDigits()));
    // Both values are read from the library's process status in KiB and shown divided by 1024 as
    // MiB.
    const auto hwm = statusKiB(pid, "VmHWM");
    const auto rss = statusKiB(pid, "VmRSS");
    std::printf("library memory: peak %s, now %s\n", hwm ? format("%.1f MiB", *hwm / 1024.0).c_str() : "unknown",
                rss ? format("%.1f MiB", *rss / 1024.0).c_str() : "unknown");
    const auto totals = site.fleetTotals();
    std::printf("links: %zu of %zu connected at the end, %llu connections made in all\n", totals.connected, n,
                static_cast<unsigned long long>(totals.counters.connections));
    // The library is stopped first and the consumer after it. `messageLines` is printed only once
    // both have stopped.
    site.stopLibrary();
    consumer.stop();
    std::printf("status message lines read from FILE_MSG.OK: %llu\n", static_cast<unsigned long long>(messageLines));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 1000)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--rates", "R1,R2", "punches per second per terminal, one run each (default 1,10)", positiveNumbers(settings.rates)},
        {"--period", "S", "seconds measured at each rate (default 20)", seconds(settings.periodSeconds, 1, 600)},
        {"--idle", "S", "seconds of idle measurement (default 10)", seconds(settings.idleSeconds, 1, 600)},
        {"--drain", "S", "longest wait for the last packets after each rate (default 10)", seconds(settings.drainSeconds, 0.5, 600)},
        {"--in-step", "", "all terminals punch at the same moments (default: spread evenly)", flag(settings.inStep, true)},
    };
    // The description string and the parsed options go to `runSiteBenchmark`, which calls `run`
    // with a `StopRequest`.
    return runSiteBenchmark(argc, argv, "Delivered packets per second, latency, loss and processor share of the library.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
