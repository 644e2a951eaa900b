// descriptor_limit_bench: a site whose library is allowed fewer descriptors than its
// terminals need (`ulimit -n 256` with 1000 terminals). The library must stay up, keep
// the links it can hold, refuse the others through its normal error path (logged, tried
// again later) and deliver every record of the links it holds.
//
// The terminals punch as terminals do (one frame until its ACK, sent again after a
// timeout), so a terminal without a link simply keeps its punches. Every 10 s it prints
// the links the library holds, its open descriptors against the limit, its processor share
// and the records ACKed and delivered; at the end, the ACKed records that never arrived,
// those that arrived twice, and how many refusals the error log named.
//
// It prints figures and asserts nothing.

#include "support/bench_options.h"
#include "support/delivery_ledger.h"
#include "support/figures.h"
#include "support/link_consumer.h"
#include "support/process_usage.h"
#include "support/punching.h"
#include "support/site_under_test.h"
#include "support/stop_request.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using namespace bench;
using namespace std::chrono_literals;

struct Settings {
    SiteOptions site;
    std::size_t openFiles = 256;
    double rate = 1;  // punches per second per terminal
    double durationSeconds = 60;
    double settleSeconds = 20;
    double sampleSeconds = 10;
    double drainSeconds = 30;
};

std::chrono::milliseconds toMilliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::size_t linksHeld(terminal_sim::Fleet& fleet) {
    std::size_t held = 0;
    for (std::size_t k = 0; k < fleet.size(); ++k) held += fleet[k].isConnected() ? 1 : 0;
    return held;
}

// Lines of the library's output holding `text`.
std::size_t linesHolding(const std::string& file, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// ACKed frames not delivered, over every frame each terminal still keeps the timing of.
std::size_t ackedAndMissing(terminal_sim::Fleet& fleet, const DeliveryLedger& ledger, std::size_t& acked) {
    std::size_t missing = 0;
    for (std::size_t k = 0; k < fleet.size(); ++k)
        for (const auto& [sequence, timing] : fleet[k].frameTimings()) {
            if (!timing.ackedAt) continue;
            ++acked;
            if (ledger.timesDelivered(k, sequence) == 0) ++missing;
        }
    return missing;
}

int run(Settings settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    settings.site.libraryOpenFiles = settings.openFiles;
    std::printf("== descriptor_limit_bench: %zu terminals, the library's descriptor limit %zu, %g punches/s per "
                "terminal, %.0f s\n",
                n, settings.openFiles, settings.rate, settings.durationSeconds);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteUnderTest site(settings.site, stop);
    DeliveryLedger deliveries(n);
    LinkConsumer consumer(site.linkFolder(),
                          {[&](std::vector<std::string>& lines, SteadyClock::time_point) { deliveries.record(lines); },
                           {}});
    std::string error;
    if (!site.prepare(&error) || !consumer.start(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    punchAtOwnPace(site.fleet());
    if (!site.startLibrary(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    const pid_t pid = site.library().pid();
    std::printf("library: %s (pid %d)\n", site.options().program.c_str(), pid);
    if (!site.pause(toMilliseconds(settings.settleSeconds))) return 1;
    std::printf("after %.0f s: %zu links held\n", settings.settleSeconds, linksHeld(site.fleet()));

    startPunching(site.fleet(), settings.rate, true);
    std::printf("\n%8s %7s %11s %7s %11s %11s\n", "t (s)", "links", "descriptors", "CPU %", "ACKed", "delivered");
    const auto begin = SteadyClock::now();
    const auto end = begin + toMilliseconds(settings.durationSeconds);
    auto sampleStart = begin;
    auto cpuBefore = processorSeconds(pid);
    std::size_t fewestLinks = n, mostLinks = 0, mostDescriptors = 0;
    while (SteadyClock::now() < end) {
        const auto next = std::min(end, sampleStart + toMilliseconds(settings.sampleSeconds));
        if (!site.pause(std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now()))) return 1;
        const auto now = SteadyClock::now();
        const std::size_t links = linksHeld(site.fleet());
        const auto descriptors = openDescriptorCount(pid);
        const auto cpuNow = processorSeconds(pid);
        const double cpu = cpuNow && cpuBefore
                               ? (*cpuNow - *cpuBefore) / std::chrono::duration<double>(now - sampleStart).count() * 100
                               : 0;
        cpuBefore = cpuNow;
        fewestLinks = std::min(fewestLinks, links);
        mostLinks = std::max(mostLinks, links);
        if (descriptors) mostDescriptors = std::max(mostDescriptors, *descriptors);
        const auto totals = site.fleetTotals();
        std::printf("%8.0f %7zu %11s %7.1f %11llu %11llu\n", std::chrono::duration<double>(now - begin).count(), links,
                    descriptors ? std::to_string(*descriptors).c_str() : "-", cpu,
                    static_cast<unsigned long long>(totals.counters.acks),
                    static_cast<unsigned long long>(deliveries.lines()));
        sampleStart = next;
    }
    stopPunching(site.fleet());

    // The held links send what their terminals still keep; the others keep it.
    std::size_t acked = 0, missing = 0;
    const auto drainUntil = SteadyClock::now() + toMilliseconds(settings.drainSeconds);
    do {
        if (!site.pause(1s)) return 1;
        acked = 0;
        missing = ackedAndMissing(site.fleet(), deliveries, acked);
    } while (missing > 0 && SteadyClock::now() < drainUntil);
    const bool stillRunning = site.library().running();
    const auto [doubledPunches, extraLines] = deliveries.doubled();
    const std::string output = site.library().outputFile();
    const std::size_t refusals = linesHolding(output, "Too many open files");

    std::printf("\nlinks held %zu to %zu of %zu; descriptors at most %zu of the limit %zu\n", fewestLinks, mostLinks, n,
                mostDescriptors, settings.openFiles);
    std::printf("records ACKed %zu, of which never delivered %zu; delivered twice %llu; error-log lines naming "
                "\"Too many open files\" %zu\n",
                acked, missing, static_cast<unsigned long long>(doubledPunches), refusals);
    std::printf("library %s at the end; load average %s\n", stillRunning ? "still running" : "ENDED",
                loadAverage().c_str());
    printFigure("links held (fewest)", static_cast<double>(fewestLinks), "", "as many as the limit allows");
    printFigure("descriptors (most)", static_cast<double>(mostDescriptors), "", "below the limit");
    printFigure("ACKed records lost", static_cast<double>(missing), "", "must be 0");
    printFigure("records doubled", static_cast<double>(doubledPunches), "", "must be 0");
    printFigure("library up at the end", stillRunning ? 1.0 : 0.0, "", "must be 1");
    site.stopLibrary();
    consumer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.site.firstAddress = "127.85.0.2";
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 1000)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--open-files", "N", "the library's descriptor limit (default 256)", wholeNumber(settings.openFiles, 32, 65536)},
        {"--rate", "R", "punches per second per terminal (default 1)", seconds(settings.rate, 0.01, 100)},
        {"--duration", "S", "seconds of punching (default 60)", seconds(settings.durationSeconds, 5, 24 * 3600.0)},
    };
    return runSiteBenchmark(argc, argv,
                            "Runs 1000 terminals against a library allowed fewer descriptors than they need, and "
                            "counts what it serves and what it loses.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
