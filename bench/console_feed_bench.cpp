// console_feed_bench: what the console's live feed costs the terminals. 1000 simulated
// terminals punch 1000 packets/s in all (spread evenly); the ACK latency the terminals see
// is measured with no console client, then with 20 WebSocket clients reading the live
// feed (/feed) and one more that stops reading after its handshake, then again once they
// are gone (the shared machine's load drifts; the two runs without them show how much).
// Meanwhile a monitor asks /healthz every 20 ms, and the library's resident memory is
// printed over time. The slow client must be dropped by the library (its error-log line,
// printed) and the memory must stay flat. The benchmark talks to the console over
// loopback with the token the program prints.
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

#include "support/console_client.h"

#include <atomic>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace bench;
using namespace std::chrono_literals;
using iplib::testing::ConsoleAddress;
using iplib::testing::ConsoleSocket;

constexpr const char* SlowClientLine = "CONSOLE CLIENT TOO SLOW";
constexpr int PhaseCount = 3;
constexpr const char* PhaseNames[PhaseCount] = {"no feed client", "with feed clients", "feed clients gone"};

struct Settings {
    SiteOptions site;
    double rate = 1;
    std::size_t feedClients = 20;
    double periodSeconds = 30;
    double dropWaitSeconds = 90;
    double afterSeconds = 15;
    double warmupSeconds = 5;
    double drainSeconds = 10;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The console's port and token from what the library printed at start.
std::optional<ConsoleAddress> consoleOf(SiteUnderTest& site) {
    for (int i = 0; i < 100; ++i) {
        if (auto address = ConsoleAddress::fromOutput(readFile(site.library().outputFile()))) return address;
        if (!site.pause(100ms)) return std::nullopt;
    }
    return std::nullopt;
}

iplib::testing::Headers clientHeaders(const ConsoleAddress& console) {
    return {{"Authorization", "Bearer " + console.token}, {"Origin", "http://" + console.host()}};
}

// /healthz asked every 20 ms on a new connection each time, as a monitor does; the round
// trips are kept by phase (0 without feed clients, 1 with them).
class HealthMonitor {
public:
    explicit HealthMonitor(std::uint16_t port) : port_(port), thread_([this] { run(); }) {}
    ~HealthMonitor() {
        stopping_ = true;
        thread_.join();
    }
    void setPhase(int phase) { phase_ = phase; }
    std::vector<double> times(int phase) {
        std::lock_guard lock(mutex_);
        return times_[phase];
    }
    std::size_t failures() const { return failures_; }

private:
    void run() {
        while (!stopping_) {
            const auto begin = SteadyClock::now();
            const int phase = phase_;
            iplib::testing::ConsoleAnswer answer;
            try {
                answer = iplib::testing::consoleGet(port_, "/healthz");
            } catch (const std::exception&) {
                answer.status = 0;
            }
            const double ms = milliseconds(SteadyClock::now() - begin);
            if (answer.status == 200) {
                std::lock_guard lock(mutex_);
                times_[phase].push_back(ms);
            } else {
                ++failures_;
            }
            std::this_thread::sleep_until(begin + 20ms);
        }
    }

    std::uint16_t port_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> phase_{0};
    std::atomic<std::size_t> failures_{0};
    std::mutex mutex_;
    std::vector<double> times_[PhaseCount];
    std::thread thread_;
};

// One live-feed client reading every message on a thread of its own.
class FeedReader {
public:
    explicit FeedReader(const ConsoleAddress& console) : socket_(console.port, clientHeaders(console), "/feed") {
        if (socket_.refusal.empty()) thread_ = std::thread([this] { run(); });
    }
    ~FeedReader() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const std::string& refusal() const { return socket_.refusal; }
    std::uint64_t messages() const { return messages_; }
    bool closed() const { return closed_; }

private:
    void run() {
        while (!stopping_) {
            if (!socket_.next(2000ms)) {
                closed_ = true;
                return;
            }
            ++messages_;
        }
    }

    ConsoleSocket socket_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> messages_{0};
    std::thread thread_;
};

struct PhaseFigures {
    std::optional<Summary> ack;
    std::size_t sent = 0;
    std::size_t notAcked = 0;
    std::optional<Summary> health;
    std::optional<double> cpu;
};

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    std::printf("== console_feed_bench: %zu terminals punching %g times a second each (%.0f packets/s), %.0f s "
                "without feed clients, with %zu (and one that stops reading), and without them again\n",
                n, settings.rate, settings.rate * static_cast<double>(n), settings.periodSeconds, settings.feedClients);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteUnderTest site(settings.site, stop);
    LinkConsumer consumer(site.linkFolder(), {});
    if (!site.startAndSettle(consumer)) return 1;
    const auto console = consoleOf(site);
    if (!console) {
        std::printf("no console address in the library's output\n");
        return 1;
    }
    std::printf("console on 127.0.0.1:%u\n", console->port);
    const pid_t pid = site.library().pid();

    const auto start = SteadyClock::now();
    auto rss = [&](const char* phase) {
        const auto kib = statusKiB(pid, "VmRSS");
        std::printf("  %6.1f s  %-28s library VmRSS %.1f MiB\n", std::chrono::duration<double>(SteadyClock::now() - start).count(),
                    phase, kib ? mib(*kib) : 0.0);
        return kib.value_or(0);
    };
    const auto durationOf = [](double s) { return std::chrono::milliseconds(static_cast<long>(s * 1000)); };
    // Until `until`, or until `done` says so; the memory printed every 5 s and the highest
    // value kept in `peak`. False when the run was stopped or the library ended.
    auto watch = [&](SteadyClock::time_point until, const char* phase, long& peak,
                     const std::function<bool()>& done = {}) {
        auto nextPrint = SteadyClock::now() + 5s;
        while (SteadyClock::now() < until) {
            if (done && done()) return true;
            if (!site.pause(250ms)) return false;
            if (SteadyClock::now() >= nextPrint) {
                peak = std::max(peak, rss(phase));
                nextPrint += 5s;
            }
        }
        return true;
    };

    HealthMonitor health(console->port);
    startPunching(site.fleet(), settings.rate, true);
    long peak = rss("punching, warming up");
    if (!watch(SteadyClock::now() + durationOf(settings.warmupSeconds), "punching, warming up", peak)) return 1;
    PhaseFigures phases[PhaseCount];
    std::pair<SteadyClock::time_point, SteadyClock::time_point> spans[PhaseCount];
    auto measure = [&](int phase, long& peakOfPhase) {
        health.setPhase(phase);
        spans[phase].first = SteadyClock::now();
        ProcessorShare cpu(pid);
        const bool ran = watch(spans[phase].first + durationOf(settings.periodSeconds), PhaseNames[phase], peakOfPhase);
        spans[phase].second = SteadyClock::now();
        phases[phase].cpu = cpu.percentOfOneCore();
        return ran;
    };

    const long rssBefore = rss(PhaseNames[0]);
    long peakBefore = rssBefore;
    if (!measure(0, peakBefore)) return 1;

    // The feed clients: every one reads everything, and one stops reading at once.
    std::vector<std::unique_ptr<FeedReader>> readers;
    for (std::size_t k = 0; k < settings.feedClients; ++k) {
        readers.push_back(std::make_unique<FeedReader>(*console));
        if (!readers.back()->refusal().empty()) {
            std::printf("feed client refused: %s\n", readers.back()->refusal().c_str());
            return 1;
        }
    }
    auto slowClient = std::make_unique<ConsoleSocket>(console->port, clientHeaders(*console), "/feed");
    if (!slowClient->refusal.empty()) {
        std::printf("slow feed client refused: %s\n", slowClient->refusal.c_str());
        return 1;
    }
    const auto feedStart = SteadyClock::now();
    const long rssFeedStart = rss("feed clients connected");
    long peakFeed = rssFeedStart;
    if (!measure(1, peakFeed)) return 1;

    // Until the library has dropped the client that stopped reading (its error-log line).
    std::string dropLine;
    const auto dropSeen = [&] {
        const std::string output = readFile(site.library().outputFile());
        const auto at = output.find(SlowClientLine);
        if (at != std::string::npos) dropLine = output.substr(at, output.find('\n', at) - at);
        return !dropLine.empty();
    };
    if (!watch(feedStart + durationOf(settings.dropWaitSeconds), "slow client not dropped yet", peakFeed, dropSeen))
        return 1;
    // Seen here within 250 ms of its line.
    const std::optional<double> droppedAfter =
        dropLine.empty() ? std::nullopt
                         : std::optional<double>(std::chrono::duration<double>(SteadyClock::now() - feedStart).count());
    const long rssAtDrop = rss(dropLine.empty() ? "slow client NOT dropped" : "slow client dropped");
    long peakAfter = rssAtDrop;
    if (!watch(SteadyClock::now() + durationOf(settings.afterSeconds), "feeds, after the drop", peakAfter)) return 1;

    // The readers stop while messages still come, so none waits on a quiet feed; then
    // every client goes and the run without them is measured again.
    std::uint64_t fewest = UINT64_MAX, most = 0;
    std::size_t closedReaders = 0;
    for (auto& reader : readers) {
        reader->stop();
        fewest = std::min(fewest, reader->messages());
        most = std::max(most, reader->messages());
        closedReaders += reader->closed() ? 1 : 0;
    }
    readers.clear();
    slowClient.reset();
    long peakGone = rss(PhaseNames[2]);
    if (!measure(2, peakGone)) return 1;
    const long rssEnd = rss("end");
    stopPunching(site.fleet());
    // The last ACKs of the last run: until every frame has one, or the drain period is over.
    const auto drainUntil = SteadyClock::now() + durationOf(settings.drainSeconds);
    while (SteadyClock::now() < drainUntil && ackTimes(site.fleet(), spans[2].first, spans[2].second).notAcked > 0)
        if (!site.pause(100ms)) return 1;

    for (int phase = 0; phase < PhaseCount; ++phase) {
        AckTimes times = ackTimes(site.fleet(), spans[phase].first, spans[phase].second);
        phases[phase].ack = summarize(times.latencyMs);
        phases[phase].sent = times.sent;
        phases[phase].notAcked = times.notAcked;
        std::vector<double> healthTimes = health.times(phase);
        phases[phase].health = summarize(healthTimes);
        const PhaseFigures& p = phases[phase];
        std::printf("%s:\n", PhaseNames[phase]);
        std::printf("  frames %zu, never ACKed %zu\n", p.sent, p.notAcked);
        std::printf("  ACK latency  %s\n", describeMilliseconds(p.ack).c_str());
        std::printf("  /healthz     %s\n", describeMilliseconds(p.health).c_str());
        std::printf("  library CPU  %s of one core\n", p.cpu ? format("%.1f %%", *p.cpu).c_str() : "unknown");
    }
    std::printf("feed messages per reader: %llu to %llu (%zu readers closed by the library)\n",
                static_cast<unsigned long long>(fewest), static_cast<unsigned long long>(most), closedReaders);
    std::printf("/healthz failures: %zu\n", health.failures());
    std::printf("slow client: %s\n", dropLine.empty() ? "NOT dropped" : dropLine.c_str());
    std::printf("library VmRSS: %.1f MiB before the feeds (peak %.1f), %.1f MiB as they came, peak %.1f MiB until the "
                "drop, %.1f MiB at the drop, peak %.1f MiB after it, peak %.1f MiB once they were gone, %.1f MiB at "
                "the end\n",
                mib(rssBefore), mib(peakBefore), mib(rssFeedStart), mib(peakFeed), mib(rssAtDrop), mib(peakAfter),
                mib(peakGone), mib(rssEnd));

    const auto p99 = [](const std::optional<Summary>& s) { return s ? std::optional<double>(s->p99) : std::nullopt; };
    const auto minus = [](std::optional<double> a, std::optional<double> b) {
        return a && b ? std::optional<double>(*a - *b) : std::nullopt;
    };
    const auto none = p99(phases[0].ack), feeds = p99(phases[1].ack), gone = p99(phases[2].ack);
    printFigure("ACK p99, no feed client", none, "ms", "aim under 5, floor 0.025");
    printFigure("ACK p99, with feed clients", feeds, "ms", "aim under 5, floor 0.025");
    printFigure("ACK p99, feed clients gone", gone, "ms", "aim under 5, floor 0.025");
    printFigure("ACK p99, feeds - before them", minus(feeds, none), "ms", "aim within 0.5, floor 0");
    printFigure("ACK p99, feeds - after them", minus(feeds, gone), "ms", "aim within 0.5, floor 0");
    printFigure("/healthz p99, with feed clients", p99(phases[1].health), "ms",
                "aim under 5, floor 0.05 (a connection and a request)");
    printFigure("slow feed client dropped after", droppedAfter, "s", "must be dropped (4 MiB waiting)");
    printFigure("library VmRSS, peak until the drop - feed start", mib(peakFeed - rssFeedStart), "MiB",
                "aim about the 4 MiB bound of the slow client's queue");
    printFigure("library VmRSS growth after the drop (peak - at drop)", mib(std::max(peakAfter, peakGone) - rssAtDrop),
                "MiB", "aim 0 (flat)");
    printFigure("library CPU, no feed client", phases[0].cpu, "% of a core", "");
    printFigure("library CPU, with feed clients", phases[1].cpu, "% of a core", "");
    site.stopLibrary();
    consumer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 1000)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--rate", "R", "punches per second per terminal (default 1)", seconds(settings.rate, 0.01, 1000)},
        {"--feed-clients", "N", "live-feed clients that read (default 20)", wholeNumber(settings.feedClients, 1, 50)},
        {"--period", "S", "seconds of each measured run: without, with and again without feed clients (default 30)",
         seconds(settings.periodSeconds, 1, 600)},
        {"--drop-wait", "S", "longest wait from the feed clients' start for the slow one's drop (default 90)",
         seconds(settings.dropWaitSeconds, 1, 600)},
        {"--warmup", "S", "seconds of punching before the first measurement (default 5)",
         seconds(settings.warmupSeconds, 0, 600)},
        {"--drain", "S", "longest wait for the last ACKs (default 10)", seconds(settings.drainSeconds, 0.5, 600)},
        {"--after", "S", "seconds watched after the drop (default 15)", seconds(settings.afterSeconds, 1, 600)},
    };
    return runSiteBenchmark(argc, argv,
                            "ACK latency with and without live-feed clients, /healthz, and a slow feed client dropped.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
