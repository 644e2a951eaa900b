// idle_bench: what the library costs the machine when nothing happens (1000 links up, no
// punches), and at a light steady load (1 punch a second per terminal, 1000 packets/s):
// its processor time from /proc as a share of one core.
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

// Durations are in seconds and `rate` is in punches per second per terminal. The option
// definitions in `main` write into these fields and set their bounds.
struct Settings {
    SiteOptions site;
    double idleSeconds = 20;
    double busySeconds = 20;
    double rate = 1;
};

// Measures two windows back to back, idle and then busy, and returns 1 as soon as starting the
// site or one of its pauses reports failure.
int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    std::printf("== idle_bench: %zu links idle for %.0f s, then %g punches/s each for %.0f s\n", n,
                settings.idleSeconds, settings.rate, settings.busySeconds);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteUnderTest site(settings.site, stop);
    LinkConsumer consumer(site.linkFolder(), {});  // takes the files as a site's software does
    if (!site.startAndSettle(consumer)) return 1;
    const pid_t pid = site.library().pid();

    // The `ProcessorShare` is built just before the pause, so its reading covers only the idle
    // window.
    ProcessorShare idle(pid);
    if (!site.pause(std::chrono::milliseconds(static_cast<long>(settings.idleSeconds * 1000)))) return 1;
    const auto idleShare = idle.percentOfOneCore();
    std::printf("idle, %zu links:            library CPU %s of one core   (aim: under 1 %%)\n", n,
                idleShare ? format("%.2f %%", *idleShare).c_str() : "unknown");

    // The busy window starts before `startPunching` and is read after `stopPunching`, so the time
    // spent starting and stopping the fleet counts toward it.
    ProcessorShare busy(pid);
    startPunching(site.fleet(), settings.rate, true);
    const bool ran = site.pause(std::chrono::milliseconds(static_cast<long>(settings.busySeconds * 1000)));
    stopPunching(site.fleet());
    const auto busyShare = busy.percentOfOneCore();
    // The busy share is read before `ran` is checked. If the pause failed, the run still returns 1
    // and prints nothing.
    if (!ran) return 1;
    // Offered load is the rate times the number of terminals, for example 1 × 1000 = 1000
    // packets/s. With `--rate 0.5` it is 500, and that figure gets no aim.
    const double offered = settings.rate * static_cast<double>(n);
    std::printf("%.0f packets/s:            library CPU %s of one core   (aim at 1000 packets/s: under 8 %%)\n",
                offered, busyShare ? format("%.2f %%", *busyShare).c_str() : "unknown");

    printFigure("idle library CPU", idleShare, "% of a core", "aim under 1");
    printFigure(format("library CPU at %.0f packets/s", offered), busyShare, "% of a core",
                offered >= 999 && offered <= 1001 ? "aim under 8" : "");
    site.stopLibrary();
    consumer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 1000)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--idle", "S", "seconds measured idle (default 20)", seconds(settings.idleSeconds, 1, 600)},
        {"--busy", "S", "seconds measured punching (default 20)", seconds(settings.busySeconds, 1, 600)},
        {"--rate", "R", "punches per second per terminal while busy (default 1)", seconds(settings.rate, 0.01, 1000)},
    };
    // The lambda captures `settings` by reference, so `run` sees the values the option definitions
    // parsed into it.
    return runSiteBenchmark(argc, argv, "The library's processor share with idle links and at a light load.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
