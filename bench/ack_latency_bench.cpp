// ack_latency_bench: how long a terminal waits for the library's ACK of a data frame under
// a heavy steady load (by default 1000 terminals punching 10 times a second each, 10,000
// packets/s), from the frame leaving the simulated terminal to its ACK arriving there. The
// customer side takes FILE_PAQ.OK as it appears, as a site's software does.
//
// It prints figures and asserts nothing: the aims in the output are for the reader.

#include "support/bench_options.h"
#include "support/figures.h"
#include "support/link_consumer.h"
#include "support/process_usage.h"
#include "support/punching.h"
#include "support/site_under_test.h"
#include "support/statistics.h"
#include "support/stop_request.h"

#include <cstdio>
#include <thread>

namespace {

using namespace bench;
using namespace std::chrono_literals;

struct Settings {
    SiteOptions site;
    double rate = 10;
    double periodSeconds = 20;
    double drainSeconds = 10;
};

int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    std::printf("== ack_latency_bench: %zu terminals punching %g times a second each (%.0f packets/s), %.0f s\n", n,
                settings.rate, settings.rate * static_cast<double>(n), settings.periodSeconds);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteUnderTest site(settings.site, stop);
    LinkConsumer consumer(site.linkFolder(), {});  // takes the files as a site's software does
    if (!site.startAndSettle(consumer)) return 1;

    const auto begin = SteadyClock::now();
    ProcessorShare libraryCpu(site.library().pid());
    startPunching(site.fleet(), settings.rate, true);
    const bool ran = site.pause(std::chrono::milliseconds(static_cast<long>(settings.periodSeconds * 1000)));
    stopPunching(site.fleet());
    const auto end = SteadyClock::now();
    const auto cpu = libraryCpu.percentOfOneCore();
    if (!ran) return 1;
    // The last ACKs: until every frame has one, or the drain period is over.
    const auto drainUntil = end + std::chrono::milliseconds(static_cast<long>(settings.drainSeconds * 1000));
    while (SteadyClock::now() < drainUntil && ackTimes(site.fleet(), begin, end).notAcked > 0)
        if (!site.pause(100ms)) return 1;

    AckTimes times = ackTimes(site.fleet(), begin, end);
    const auto summary = summarize(times.latencyMs);
    const double seconds = std::chrono::duration<double>(end - begin).count();
    std::printf("frames sent %zu (%.0f/s), ACKed %zu, never ACKed %zu\n", times.sent,
                static_cast<double>(times.sent) / seconds, times.sent - times.notAcked, times.notAcked);
    std::printf("ACK latency             %s\n", describeMilliseconds(summary).c_str());
    std::printf("                        (aim: p99 under 5 ms; floor: a loopback round trip, about 0.025 ms)\n");
    std::printf("library CPU             %s of one core\n", cpu ? format("%.1f %%", *cpu).c_str() : "unknown");
    const auto value = [&](double Summary::*field) {
        return summary ? std::optional<double>((*summary).*field) : std::nullopt;
    };
    printFigure("ACK latency median", value(&Summary::median), "ms", "floor 0.025");
    printFigure("ACK latency p99", value(&Summary::p99), "ms", "aim under 5, floor 0.025");
    printFigure("ACK latency max", value(&Summary::max), "ms", "");
    printFigure("frames never ACKed", static_cast<double>(times.notAcked), "", "must be 0");
    printFigure("library CPU under ACK load", cpu, "% of a core", "");
    site.stopLibrary();
    consumer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 1000)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--rate", "R", "punches per second per terminal (default 10)", seconds(settings.rate, 0.01, 1000)},
        {"--period", "S", "seconds measured (default 20)", seconds(settings.periodSeconds, 1, 600)},
        {"--drain", "S", "longest wait for the last ACKs (default 10)", seconds(settings.drainSeconds, 0.5, 600)},
    };
    return runSiteBenchmark(argc, argv, "Time from a data frame leaving a terminal to the library's ACK arriving there.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
