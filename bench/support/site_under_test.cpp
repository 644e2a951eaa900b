/*
 * Sets up and watches a benchmark site: a checked loopback address range, a raised descriptor
 * limit, a terminal list in the temporary root, a listening simulated fleet, and then the library
 * process started on that root. prepare must run before startLibrary, because fleet_ is only
 * created there. startAndSettle chains prepare, the consumer, startLibrary and the two waits. The
 * waits and pause poll healthy() every 50 ms, so an interrupt or a library exit ends them.
 */
#include "support/site_under_test.h"

#include "support/statistics.h"
#include "support/terminal_list.h"

#include <boost/asio/ip/address_v4.hpp>

#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace bench {

namespace {
// Polling slice: an interrupt or library exit is noticed within about 50 ms.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
}

std::uint64_t raiseOpenFilesLimit(std::uint64_t wanted) {
    rlimit limit{};
    // A failed read returns 0, which is below any wanted count, so prepare then refuses.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        // Reading the limit again reports what is really in force, even when setrlimit failed.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

bool isLoopbackAddress(const std::string& address) {
    boost::system::error_code ec;
    const auto parsed = boost::asio::ip::make_address_v4(address, ec);
    // The top byte must be 127, for example 127.0.0.2. Text that does not parse as IPv4 gives
    // false.
    return !ec && (parsed.to_uint() >> 24) == 127;
}

SiteUnderTest::SiteUnderTest(SiteOptions options, const StopRequest& stop) : options_(std::move(options)), stop_(stop) {}

SiteUnderTest::~SiteUnderTest() {
    // The library is stopped before the fleet is reset. root_, declared earlier, is destroyed
    // after both.
    library_.stop();
    fleet_.reset();
}

bool SiteUnderTest::prepare(std::string* error) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (!isLoopbackAddress(options_.firstAddress))
        return fail("refused: " + options_.firstAddress + " is not a 127.x.x.x address");
    if (!root_.ok()) return fail(root_.error());
    options_.program = findLibraryProgram(options_.program);
    if (options_.program.empty()) return fail("no library program found (build the iplib target, or give --iplib PATH)");

    // A listener and an accepted socket per terminal, plus the benchmark's own files.
    const std::uint64_t wanted = 2 * options_.terminals + 256;
    const std::uint64_t limit = raiseOpenFilesLimit(wanted);
    if (limit < wanted) return fail(format("open-files limit %llu is below the %llu needed", (unsigned long long)limit,
                                           (unsigned long long)wanted));

    std::vector<TerminalEntry> entries;
    for (std::size_t k = 0; k < options_.terminals; ++k) {
        auto address = terminal_sim::nthLoopbackAddress(options_.firstAddress, k);
        // Each address is checked again, so a range that leaves 127.x.x.x fails here instead of
        // reaching the terminal list.
        if (!address || !isLoopbackAddress(*address)) return fail("the loopback range runs out before terminal " + std::to_string(k + 1));
        // Terminal numbers start at 1, so terminal k has number k + 1.
        entries.push_back({static_cast<int>(k + 1), *address, options_.port});
    }
    if (!writeTerminalList(root_.configFolder(), entries, error)) return false;

    terminal_sim::Fleet::Options fleetOptions;
    fleetOptions.count = options_.terminals;
    fleetOptions.firstAddress = options_.firstAddress;
    fleetOptions.port = options_.port;
    if (options_.frameTimingsKept > 0) fleetOptions.terminal.timingsKept = options_.frameTimingsKept;
    fleet_ = std::make_unique<terminal_sim::Fleet>(fleetOptions);
    std::string why;
    if (!fleet_->start(&why)) {
        // fleet_ is cleared so that a failed start leaves no half-started fleet behind.
        fleet_.reset();
        return fail("simulated terminals: " + why + " (another run on the same addresses? try --port)");
    }
    return true;
}

bool SiteUnderTest::startLibrary(std::string* error) {
    // Clearing the flag lets a library restarted after killLibrary report its own end. The start
    // time is the base for both waits' deadlines.
    healthReported_ = false;
    libraryStartedAt_ = std::chrono::steady_clock::now();
    return library_.start(options_.program, root_.root(), root_.root() + "/iplib-output.txt", error,
                          options_.libraryOpenFiles);
}

std::vector<OptionDefinition> siteOptionDefinitions(SiteOptions& options) {
    auto setPort = [&options](const std::string& value) {
        // The value is read into a size_t and range-checked to 1..65535 before it is narrowed to
        // 16 bits.
        std::size_t port = 0;
        if (!wholeNumber(port, 1, 65535)(value)) return false;
        options.port = static_cast<std::uint16_t>(port);
        return true;
    };
    return {
        {"--iplib", "PATH", "library program (default: the one built beside the benchmark)", text(options.program)},
        {"--first-address", "A", "address of the first terminal, 127.x.x.x (default 127.0.0.2)", text(options.firstAddress)},
        {"--port", "P", "port of every terminal (default 1024)", setPort},
        {"--connect-timeout", "S", "longest wait for all links (default 30 s + 50 ms per terminal)",
         seconds(options.connectTimeoutSeconds, 1, 3600)},
    };
}

int runSiteBenchmark(int argc, char** argv, const std::string& summary, SiteOptions& site,
                     std::vector<OptionDefinition> definitions, const std::function<int(const StopRequest&)>& run) {
    StopRequest stop;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The site's options are appended after the program's own options.
    for (auto& definition : siteOptionDefinitions(site)) definitions.push_back(std::move(definition));
    return parseAndRun(argc, argv, summary, definitions, [&] { return run(stop); });
}

bool SiteUnderTest::startAndSettle(LinkConsumer& consumer) {
    std::string error;
    // The steps short-circuit in order, and error holds the reason from the first step that
    // failed.
    if (!prepare(&error) || !consumer.start(&error) || !startLibrary(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return false;
    }
    std::printf("library: %s (pid %d)\n", options_.program.c_str(), library_.pid());
    return waitForAllConnected() && waitForStartupCommands();
}

bool SiteUnderTest::healthy() {
    if (stop_.requested()) {
        // The reason is printed only once, however many times health is checked.
        if (!healthReported_) std::printf("  interrupted: stopping\n");
        healthReported_ = true;
        return false;
    }
    if (!library_.running()) {
        if (!healthReported_)
            std::printf("  the library ended during the run: %s\n  its last output:\n%s", library_.exitText().c_str(),
                        library_.outputTail().c_str());
        healthReported_ = true;
        return false;
    }
    return true;
}

bool SiteUnderTest::pause(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (!healthy()) return false;
        // Sleeping is capped at the remaining time, so the pause does not overrun by a slice.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kWaitSlice, until - std::chrono::steady_clock::now()));
    }
    // A last check catches a stop or exit during the final slice.
    return healthy();
}

FleetTotals SiteUnderTest::fleetTotals() {
    FleetTotals totals;
    // This needs fleet_, so it is only valid after prepare succeeded. connected counts the links
    // up at the moment each terminal is read.
    for (std::size_t k = 0; k < fleet_->size(); ++k) {
        auto& t = (*fleet_)[k];
        if (t.isConnected()) ++totals.connected;
        const auto c = t.counters();
        auto& s = totals.counters;
        s.connections += c.connections;
        s.polls += c.polls;
        s.commands += c.commands;
        s.badCommandChecksums += c.badCommandChecksums;
        s.acks += c.acks;
        s.unmatchedAcks += c.unmatchedAcks;
        s.plainKeepAlives += c.plainKeepAlives;
        s.cellularKeepAlives += c.cellularKeepAlives;
        s.bootInits += c.bootInits;
        s.unexpectedBytes += c.unexpectedBytes;
        s.framesSent += c.framesSent;
        s.framesNotSent += c.framesNotSent;
        s.floodedBytes += c.floodedBytes;
        s.resends += c.resends;
        s.punchesNotKept += c.punchesNotKept;
    }
    return totals;
}

std::optional<double> SiteUnderTest::waitForAllConnected() {
    const double limitSeconds = options_.connectTimeoutSeconds > 0 ? options_.connectTimeoutSeconds
                                                                   : 30.0 + 0.05 * static_cast<double>(options_.terminals);
    // The deadline counts from the library's start, not from this call.
    const auto deadline = libraryStartedAt_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(limitSeconds));
    std::size_t connected = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!healthy()) return std::nullopt;
        // The count is redone on each pass, so a link that drops is not counted. On timeout the
        // last count is printed.
        connected = 0;
        for (std::size_t k = 0; k < fleet_->size(); ++k) connected += (*fleet_)[k].isConnected() ? 1 : 0;
        if (connected == fleet_->size())
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - libraryStartedAt_).count();
        std::this_thread::sleep_for(kWaitSlice);
    }
    std::printf("  only %zu of %zu terminals connected within %.0f s\n", connected, fleet_->size(), limitSeconds);
    return std::nullopt;
}

bool SiteUnderTest::waitForStartupCommands() {
    const auto notBefore = libraryStartedAt_ + std::chrono::seconds(11);
    const auto limit = libraryStartedAt_ + std::chrono::seconds(60);
    constexpr auto quiet = std::chrono::seconds(2);
    auto lastChange = std::chrono::steady_clock::now();
    // The baseline is the command total before the first pause.
    std::uint64_t last = fleetTotals().counters.commands;
    for (;;) {
        if (!pause(std::chrono::milliseconds(100))) return false;
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t commands = fleetTotals().counters.commands;
        if (commands != last) {
            last = commands;
            lastChange = now;
        } else if (now >= notBefore && now - lastChange >= quiet) {
            return true;
        }
        // At the one-minute limit the wait still returns true. Only a stop or a library exit gives
        // false.
        if (now >= limit) {
            std::printf("  the library was still sending its own commands a minute after it started; going on\n");
            return true;
        }
    }
}

void SiteUnderTest::stopLibrary() {
    // A pid of 0 or below means the library was never started, so there is nothing to stop or
    // report.
    if (library_.pid() <= 0) return;
    const bool wasRunning = library_.running();
    const std::string how = library_.stop();
    if (wasRunning) std::printf("library stopped: %s\n", how.c_str());
}

// This returns the text that killNow gives back.
std::string SiteUnderTest::killLibrary() { return library_.killNow(); }

}  // namespace bench
