// macro_bench: a long macro sent to many terminals when their links come up, and what it
// costs the other terminals meanwhile. The site has N terminals named on line 1 of one
// macro of L commands (default 100 terminals, 5000 commands) and M other terminals that
// punch all the time (default 10, 10 punches/s each). The library starts, connects to
// every terminal and sends each of the N the macro. Printed: the time until every one of
// them has received all L commands, the commands per second that makes, the ACK latency
// of the other terminals' punches while the macros go out and after, the library's
// processor share and peak memory.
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

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace bench;
using namespace std::chrono_literals;

struct Settings {
    SiteOptions site;
    std::size_t macroTerminals = 100;
    std::size_t otherTerminals = 10;
    std::size_t macroLines = 5000;
    double punchRate = 10;
    double timeoutSeconds = 600;
    double afterSeconds = 10;
};

constexpr const char* CommandPrefix = "MACL";

// The macro file: line 1 names terminals 1..n, then the commands (a comment would count
// among the 5000 lines read).
bool writeMacro(const std::string& configFolder, std::size_t terminals, std::size_t lines) {
    std::ofstream out(configFolder + "BENCH.MAC", std::ios::binary);
    for (std::size_t k = 1; k <= terminals; ++k) out << k << (k < terminals ? "," : "");
    out << "\r\nBenchmark macro\r\n\r\n\r\n\r\n";
    for (std::size_t i = 0; i < lines; ++i) out << CommandPrefix << format("%08zu", i) << "\r\n";
    return static_cast<bool>(out.flush());
}

// What the macro terminals received, counted on the fleet's thread.
struct MacroProgress {
    explicit MacroProgress(std::size_t terminals) : received(terminals), lastAt(terminals) {}
    std::vector<std::atomic<std::size_t>> received;
    std::vector<std::atomic<SteadyClock::rep>> lastAt;
    std::atomic<std::size_t> outOfOrder{0};
};

int run(const Settings& settings, const StopRequest& stop) {
    SiteOptions siteOptions = settings.site;
    siteOptions.terminals = settings.macroTerminals + settings.otherTerminals;
    const std::size_t n = settings.macroTerminals;
    std::printf("== macro_bench: a macro of %zu commands to %zu terminals at connection, %zu other terminals "
                "punching %g/s each\n",
                settings.macroLines, n, settings.otherTerminals, settings.punchRate);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteUnderTest site(siteOptions, stop);
    LinkConsumer consumer(site.linkFolder(), {[](std::vector<std::string>&, SteadyClock::time_point) {},
                                              [](std::vector<std::string>&, SteadyClock::time_point) {}});
    std::string error;
    if (!site.prepare(&error) || !consumer.start(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    if (!writeMacro(site.linkFolder(), n, settings.macroLines)) {
        std::printf("cannot write the macro file in %s\n", site.linkFolder().c_str());
        return 1;
    }

    MacroProgress progress(n);
    for (std::size_t k = 0; k < n; ++k) {
        site.fleet()[k].setCallbacks({.onConnected = {}, .onDisconnected = {}, .onMessage = {},
                                      .onCommand =
                                          [&progress, k](const terminal_sim::CommandRecord& c) {
                                              if (c.text.rfind(CommandPrefix, 0) != 0) return;
                                              const auto expected = progress.received[k].load();
                                              if (c.text != CommandPrefix + format("%08zu", expected))
                                                  ++progress.outOfOrder;
                                              progress.received[k] = expected + 1;
                                              progress.lastAt[k] = c.receivedAt.time_since_epoch().count();
                                          },
                                      .onAck = {}});
    }
    for (std::size_t k = n; k < site.fleet().size(); ++k) site.fleet()[k].startPunching(settings.punchRate, "OT");

    const auto started = SteadyClock::now();
    if (!site.startLibrary(&error)) {
        std::printf("cannot start the library: %s\n", error.c_str());
        return 1;
    }
    const pid_t pid = site.library().pid();
    std::printf("library: %s (pid %d)\n", site.options().program.c_str(), pid);
    ProcessorShare macroCpu(pid);

    auto allReceived = [&] {
        for (std::size_t k = 0; k < n; ++k)
            if (progress.received[k] < settings.macroLines) return false;
        return true;
    };
    const auto deadline = started + std::chrono::milliseconds(static_cast<long>(settings.timeoutSeconds * 1000));
    while (!allReceived() && SteadyClock::now() < deadline)
        if (!site.pause(50ms)) return 1;
    const auto macrosDone = SteadyClock::now();
    const auto cpuDuringMacros = macroCpu.percentOfOneCore();
    const bool complete = allReceived();

    SteadyClock::rep last = 0;
    std::size_t commands = 0;
    for (std::size_t k = 0; k < n; ++k) {
        last = std::max(last, progress.lastAt[k].load());
        commands += progress.received[k];
    }
    const double seconds =
        complete ? std::chrono::duration<double>(SteadyClock::time_point(SteadyClock::duration(last)) - started).count()
                 : std::chrono::duration<double>(macrosDone - started).count();
    std::printf("\nmacro commands received: %zu of %zu%s, %zu out of order\n", commands, n * settings.macroLines,
                complete ? "" : "  [timed out]", progress.outOfOrder.load());
    std::printf("  every terminal had the whole macro %.2f s after the library started (%.0f commands/s)\n", seconds,
                static_cast<double>(commands) / seconds);
    std::printf("  library CPU meanwhile   %s of one core\n",
                cpuDuringMacros ? format("%.1f %%", *cpuDuringMacros).c_str() : "unknown");
    // Each command is a poll / ENQ and a command / ACK exchange: two loopback round trips.
    printFigure("macro all received", complete ? std::optional(seconds) : std::nullopt, "s",
                format("floor %.1f (%zu commands x 2 round trips of 0.025 ms on one link)",
                       static_cast<double>(settings.macroLines) * 0.05 / 1000, settings.macroLines));
    printFigure("macro commands per second", static_cast<double>(commands) / seconds, "commands/s", "");
    printFigure("macro commands out of order", static_cast<double>(progress.outOfOrder.load()), "", "must be 0");

    const auto afterStart = SteadyClock::now();
    if (!site.pause(std::chrono::milliseconds(static_cast<long>(settings.afterSeconds * 1000)))) return 1;
    // Read once the later period is over, so that the last frames of the stretch have
    // their ACKs.
    auto during = ackTimes(site.fleet(), started, macrosDone);
    auto after = ackTimes(site.fleet(), afterStart, SteadyClock::now());
    const auto duringSummary = summarize(during.latencyMs);
    std::printf("other terminals' ACK latency while the macros went out: %s, %zu of %zu without ACK\n",
                describeMilliseconds(duringSummary).c_str(), during.notAcked, during.sent);
    printFigure("macro others ACK p99 during", duringSummary ? std::optional(duringSummary->p99) : std::nullopt, "ms",
                "aim under 5; floor 0.025 (a loopback round trip)");
    printFigure("macro others ACK max during", duringSummary ? std::optional(duringSummary->max) : std::nullopt, "ms",
                "aim under 10");

    const auto afterSummary = summarize(after.latencyMs);
    std::printf("other terminals' ACK latency afterwards (%.0f s): %s\n", settings.afterSeconds,
                describeMilliseconds(afterSummary).c_str());
    printFigure("macro others ACK p99 after", afterSummary ? std::optional(afterSummary->p99) : std::nullopt, "ms",
                "floor 0.025 (a loopback round trip)");

    for (std::size_t k = n; k < site.fleet().size(); ++k) site.fleet()[k].stopPunching();
    const auto hwm = statusKiB(pid, "VmHWM");
    std::printf("library memory: peak %s\n", hwm ? format("%.1f MiB", *hwm / 1024.0).c_str() : "unknown");
    printFigure("macro library peak memory", hwm ? std::optional(*hwm / 1024.0) : std::nullopt, "MiB", "");
    site.stopLibrary();
    consumer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "terminals the macro is sent to (default 100)", wholeNumber(settings.macroTerminals, 1, 1000)},
        {"--others", "M", "other terminals, punching meanwhile (default 10)", wholeNumber(settings.otherTerminals, 0, 1000)},
        {"--lines", "L", "commands of the macro (default 5000)", wholeNumber(settings.macroLines, 1, 5000)},
        {"--rate", "R", "punches per second of each other terminal (default 10)", seconds(settings.punchRate, 0.1, 100)},
        {"--timeout", "S", "longest wait for every macro (default 600)", seconds(settings.timeoutSeconds, 1, 3600)},
        {"--after", "S", "seconds of punches measured after the macros (default 10)", seconds(settings.afterSeconds, 1, 600)},
    };
    return runSiteBenchmark(argc, argv, "Time to send a long macro to many terminals at connection, and the others' latency.", settings.site,
                            std::move(definitions), [&](const StopRequest& stop) { return run(settings, stop); });
}
