// soak_bench: whether the library holds steady over a long run under a steady load. By
// default 1000 terminals punch 10 times a second each (10,000 packets/s) with unique
// sequence numbers, the customer side writes one command per terminal every 10 s through
// the command file and takes the packet and message files as they appear, for 10 minutes.
// Every 10 s it samples the library's resident memory, its open descriptors, its processor
// share over the sample, the packets waiting in its spool, the ACK p99 of the frames sent
// during the sample, and the packets delivered and lost so far. It prints the series as a
// table and ends with, for each series, whether it stayed flat by the rule printed with it,
// and the totals of packets and commands lost and doubled.
//
// It prints figures and asserts nothing.

#include "support/bench_options.h"
#include "support/command_writer.h"
#include "support/delivery_ledger.h"
#include "support/figures.h"
#include "support/link_consumer.h"
#include "support/process_usage.h"
#include "support/punching.h"
#include "support/site_under_test.h"
#include "support/statistics.h"
#include "support/stop_request.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace bench;
using namespace std::chrono_literals;

struct Settings {
    SiteOptions site;
    double rate = 10;                  // punches per second per terminal
    double commandIntervalSeconds = 10;  // per terminal; 0: no commands
    double durationSeconds = 600;
    double sampleSeconds = 10;
    double graceSeconds = 30;   // a frame not delivered this long after it was sent counts as lost
    double drainSeconds = 30;
    double tolerancePercent = 10;
};

std::chrono::steady_clock::duration secondsToDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// How many times each of the benchmark's commands reached its terminal, by sequence, and
// when each terminal was polled or received a command frame (the library's own included):
// the moments of its command exchanges.
class CommandLedger {
public:
    explicit CommandLedger(std::size_t terminals) : exchangeAt_(terminals) {}

    void exchange(std::size_t terminal, const terminal_sim::LibraryMessage& message) {
        using Kind = terminal_sim::LibraryMessage::Kind;
        if (message.kind != Kind::Poll && message.kind != Kind::Command) return;
        std::lock_guard lock(mutex_);
        exchangeAt_[terminal].push_back(SteadyClock::now());
    }
    void record(const terminal_sim::CommandRecord& command) {
        const auto sequence = commandSequence(command.text);
        if (!sequence) return;
        std::lock_guard lock(mutex_);
        if (*sequence >= times_.size()) times_.resize(*sequence + 1 + *sequence / 2, 0);
        if (times_[*sequence] < 255) ++times_[*sequence];
        ++received_;
    }
    std::uint64_t received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int times(std::uint64_t sequence) const {
        std::lock_guard lock(mutex_);
        return sequence < times_.size() ? times_[sequence] : 0;
    }
    // Whether the terminal was polled or got a command within `window` of `at`.
    bool exchangeNear(std::size_t terminal, SteadyClock::time_point at, SteadyClock::duration window) const {
        std::lock_guard lock(mutex_);
        const auto& times = exchangeAt_[terminal];
        const auto it = std::lower_bound(times.begin(), times.end(), at - window);
        return it != times.end() && *it <= at + window;
    }

private:
    mutable std::mutex mutex_;
    std::vector<unsigned char> times_;
    std::vector<std::vector<SteadyClock::time_point>> exchangeAt_;  // in order, per terminal
    std::uint64_t received_ = 0;
};

// What the spool holds: PAQ_SPOOL.TXT's lines, of which PAQ_SPOOL_SENT.TXT's last record
// says how many are written already; the rest wait.
struct SpoolState {
    std::uint64_t lines = 0;
    std::uint64_t written = 0;
    std::uint64_t bytes = 0;  // both files
    std::uint64_t waiting() const { return lines > written ? lines - written : 0; }
};

SpoolState readSpool(const std::string& folder) {
    SpoolState state;
    struct stat info {};
    for (const char* name : {"PAQ_SPOOL.TXT", "PAQ_SPOOL_SENT.TXT"})
        if (::stat((folder + name).c_str(), &info) == 0) state.bytes += static_cast<std::uint64_t>(info.st_size);
    std::ifstream spool(folder + "PAQ_SPOOL.TXT", std::ios::binary);
    std::string line;
    while (std::getline(spool, line)) ++state.lines;
    std::ifstream sent(folder + "PAQ_SPOOL_SENT.TXT", std::ios::binary);
    while (std::getline(sent, line)) {
        std::istringstream record(line);
        std::uint64_t count = 0;
        std::string hash;
        if (record >> count >> hash) state.written = count;  // a torn last record is left out
    }
    return state;
}

// What the library printed since the last look: bytes and error-log lines. Its error log
// goes to its output, so a steady stream of the same complaint shows here as growth.
class OutputGrowth {
public:
    explicit OutputGrowth(std::string path) : path_(std::move(path)) {}
    struct Step {
        std::uint64_t bytes = 0;
        std::uint64_t errorLines = 0;
    };
    // `keepExample` false: skips what is there without taking its first error line.
    Step step(bool keepExample = true) {
        Step step;
        std::ifstream in(path_, std::ios::binary);
        if (!in) return step;
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) break;  // a line still being written: counted next time
            offset_ += line.size() + 1;
            step.bytes += line.size() + 1;
            if (line.rfind("[error-log]", 0) != 0) continue;
            ++step.errorLines;
            if (keepExample && example_.empty()) example_ = line.substr(0, 160);
            if (keepExample) ++kinds_[kindOf(line)];
        }
        return step;
    }
    const std::string& firstErrorLine() const { return example_; }
    // How many error-log lines of each kind (their text up to its first colon or digit).
    const std::map<std::string, std::uint64_t>& errorKinds() const { return kinds_; }

private:
    static std::string kindOf(const std::string& line) {
        const auto tab = line.find('\t');
        std::string text = tab == std::string::npos ? line : line.substr(tab + 1);
        const auto end = text.find_first_of(":0123456789");
        return text.substr(0, std::min<std::size_t>(end == std::string::npos ? text.size() : end, 60));
    }
    std::map<std::string, std::uint64_t> kinds_;
    std::string path_;
    std::uint64_t offset_ = 0;
    std::string example_;
};

// One command per terminal every `interval`, spread evenly over the interval.
std::vector<ScheduledCommand> commandSchedule(std::size_t terminals, double intervalSeconds, double durationSeconds,
                                              SteadyClock::time_point start) {
    std::vector<ScheduledCommand> schedule;
    if (intervalSeconds <= 0) return schedule;
    const auto rounds = static_cast<std::size_t>(durationSeconds / intervalSeconds);
    std::uint64_t sequence = 1;
    for (std::size_t j = 0; j < rounds; ++j)
        for (std::size_t k = 0; k < terminals; ++k) {
            const double offset = (static_cast<double>(j) + static_cast<double>(k) / static_cast<double>(terminals)) *
                                  intervalSeconds;
            schedule.push_back({static_cast<int>(k + 1), sequence++, start + secondsToDuration(offset)});
        }
    return schedule;
}

struct Sample {
    double atSeconds = 0;
    std::optional<double> rssMiB;
    std::optional<double> descriptors;
    std::optional<double> cpuPercent;
    double spoolWaiting = 0;
    double spoolBytes = 0;
    std::optional<double> ackP99Ms;
    std::size_t framesInSample = 0;
    std::uint64_t delivered = 0;
    std::uint64_t lostSoFar = 0;
    std::uint64_t commandsReceived = 0;
    double outputKiB = 0;       // printed by the library during the sample
    double errorLogLines = 0;   // of which error-log lines
};

// Walks the frames each terminal sent, once each, when they are `grace` old: a frame that
// is not in the ledger by then is set aside as lost, and looked at again at the end in
// case it came late. Only the recent frames need to be kept by the terminals.
class LossTracker {
public:
    explicit LossTracker(std::size_t terminals) : checkedUpTo_(terminals, 0) {}

    void check(const terminal_sim::Fleet& fleet, const DeliveryLedger& ledger, SteadyClock::time_point sentBefore) {
        for (std::size_t k = 0; k < fleet.size(); ++k)
            for (const auto& [sequence, timing] : fleet[k].frameTimings()) {
                if (sequence <= checkedUpTo_[k]) continue;
                if (timing.sentAt >= sentBefore) break;
                checkedUpTo_[k] = sequence;
                ++checked_;
                if (ledger.timesDelivered(k, sequence) == 0)
                    missing_.push_back({k, sequence, timing.sentAt, timing.ackedAt.has_value()});
            }
    }
    // Drops the frames that have arrived since; returns how many are still missing.
    std::size_t recount(const DeliveryLedger& ledger) {
        std::erase_if(missing_, [&](const Missing& m) { return ledger.timesDelivered(m.terminal, m.sequence) > 0; });
        return missing_.size();
    }
    std::size_t missingAcked() const {
        return static_cast<std::size_t>(std::count_if(missing_.begin(), missing_.end(), [](const Missing& m) { return m.acked; }));
    }
    // "terminal 12 #345 (ACKed)" for the first few still missing.
    std::string describeMissing(std::size_t most) const {
        std::string text;
        for (std::size_t i = 0; i < missing_.size() && i < most; ++i)
            text += format("%sterminal %zu #%llu%s", i ? ", " : "", missing_[i].terminal + 1,
                           static_cast<unsigned long long>(missing_[i].sequence), missing_[i].acked ? " (ACKed)" : "");
        return text;
    }
    std::size_t missingNearExchange(const CommandLedger& commands, SteadyClock::duration window) const {
        return static_cast<std::size_t>(std::count_if(missing_.begin(), missing_.end(), [&](const Missing& m) {
            return commands.exchangeNear(m.terminal, m.sentAt, window);
        }));
    }
    std::uint64_t checked() const { return checked_; }
    std::size_t missing() const { return missing_.size(); }

private:
    struct Missing {
        std::size_t terminal;
        std::uint64_t sequence;
        SteadyClock::time_point sentAt;
        bool acked;
    };
    std::vector<std::uint64_t> checkedUpTo_;
    std::vector<Missing> missing_;
    std::uint64_t checked_ = 0;
};

// ACK latency of the frames sent in [from, to); a frame still without its ACK counts with
// its age at `now`, so that a stall shows rather than dropping out of the figure.
std::optional<double> ackP99(const terminal_sim::Fleet& fleet, SteadyClock::time_point from, SteadyClock::time_point to,
                             SteadyClock::time_point now, std::size_t& frames) {
    std::vector<double> latency;
    for (std::size_t k = 0; k < fleet.size(); ++k) {
        const auto timings = fleet[k].frameTimings();
        for (auto it = timings.rbegin(); it != timings.rend(); ++it) {
            const auto& timing = it->second;
            if (timing.sentAt >= to) continue;
            if (timing.sentAt < from) break;
            latency.push_back(milliseconds((timing.ackedAt ? *timing.ackedAt : now) - timing.sentAt));
        }
    }
    frames = latency.size();
    const auto summary = summarize(latency);
    return summary ? std::optional<double>(summary->p99) : std::nullopt;
}

struct SeriesVerdict {
    std::string name;
    std::string unit;
    double slack;  // absolute allowance beside the relative one, for series near zero
};

// Flat: the mean of the last third is within `tolerance` percent (plus `slack`) above the
// mean of the first third, and the series did not rise at every step of its last third.
std::string flatVerdict(const std::vector<std::optional<double>>& series, double tolerancePercent, double slack) {
    std::vector<double> values;
    for (const auto& v : series)
        if (v) values.push_back(*v);
    if (values.size() < 6) return "too few samples to tell";
    const std::size_t third = values.size() / 3;
    auto mean = [](auto begin, auto end) {
        double sum = 0;
        for (auto it = begin; it != end; ++it) sum += *it;
        return sum / static_cast<double>(end - begin);
    };
    const double first = mean(values.begin(), values.begin() + static_cast<long>(third));
    const double last = mean(values.end() - static_cast<long>(third), values.end());
    bool risingEveryStep = true;
    for (std::size_t i = values.size() - third; i < values.size(); ++i)
        if (values[i] <= values[i - 1]) risingEveryStep = false;
    const bool withinTolerance = last <= first * (1 + tolerancePercent / 100) + slack;
    const std::string means = format("first third %.4g, last third %.4g", first, last);
    if (withinTolerance && !risingEveryStep) return "flat (" + means + ")";
    if (!withinTolerance) return format("GREW by %.1f %% (%s)", first > 0 ? (last / first - 1) * 100 : 0.0, means.c_str());
    return "STILL RISING at every step of the last third (" + means + ")";
}

std::string cell(const std::optional<double>& v, const char* pattern) { return v ? format(pattern, *v) : "-"; }

int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    std::printf("== soak_bench: %zu terminals punching %g times a second each (%.0f packets/s), ", n, settings.rate,
                settings.rate * static_cast<double>(n));
    if (settings.commandIntervalSeconds > 0)
        std::printf("a command per terminal every %g s, ", settings.commandIntervalSeconds);
    std::printf("%.0f s, sampled every %g s\n", settings.durationSeconds, settings.sampleSeconds);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteOptions siteOptions = settings.site;
    // Enough for a frame to be looked at once it is `grace` old, with room for a late sample.
    siteOptions.frameTimingsKept = static_cast<std::size_t>(
        std::ceil(settings.rate * (settings.graceSeconds + 3 * settings.sampleSeconds + 10))) + 100;
    SiteUnderTest site(siteOptions, stop);
    DeliveryLedger deliveries(n);
    CommandLedger commands(n);
    LinkConsumer consumer(site.linkFolder(),
                          {[&](std::vector<std::string>& lines, SteadyClock::time_point) { deliveries.record(lines); },
                           {}});
    std::string error;
    if (!site.prepare(&error) || !consumer.start(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    for (std::size_t k = 0; k < n; ++k) {
        terminal_sim::SimulatedTerminal::Callbacks callbacks;
        callbacks.onCommand = [&commands](const terminal_sim::CommandRecord& c) { commands.record(c); };
        callbacks.onMessage = [&commands, k](const terminal_sim::LibraryMessage& m) { commands.exchange(k, m); };
        site.fleet()[k].setCallbacks(std::move(callbacks));
    }
    punchAtOwnPace(site.fleet());
    if (!site.startLibrary(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    const pid_t pid = site.library().pid();
    std::printf("library: %s (pid %d)\n", site.options().program.c_str(), pid);
    const auto connected = site.waitForAllConnected();
    if (!connected || !site.waitForStartupCommands()) return 1;
    std::printf("all %zu connected %.2f s after the library started\n", n, *connected);

    const auto begin = SteadyClock::now();
    CommandWriter writer(site.linkFolder(),
                         commandSchedule(n, settings.commandIntervalSeconds, settings.durationSeconds, begin + 200ms));
    if (settings.commandIntervalSeconds > 0 && !writer.start(&error)) {
        std::printf("cannot write commands: %s\n", error.c_str());
        return 1;
    }
    startPunching(site.fleet(), settings.rate, true);

    LossTracker losses(n);
    std::vector<Sample> samples;
    OutputGrowth output(site.library().outputFile());
    output.step(false);  // the start-up lines are not part of the run
    std::printf("\n%8s %9s %5s %7s %9s %10s %10s %9s %11s %7s %9s %8s %7s\n", "t (s)", "RSS MiB", "fds", "CPU %",
                "spool", "spool B", "ACK p99", "frames", "delivered", "lost", "commands", "out KiB", "errors");
    const auto end = begin + secondsToDuration(settings.durationSeconds);
    auto sampleStart = begin;
    auto cpuBefore = processorSeconds(pid);
    bool ran = true;
    while (SteadyClock::now() < end) {
        const auto next = std::min(end, sampleStart + secondsToDuration(settings.sampleSeconds));
        if (!site.pause(std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now()))) {
            ran = false;
            break;
        }
        const auto now = SteadyClock::now();
        Sample s;
        s.atSeconds = std::chrono::duration<double>(now - begin).count();
        if (const auto rss = statusKiB(pid, "VmRSS")) s.rssMiB = static_cast<double>(*rss) / 1024;
        if (const auto fds = openDescriptorCount(pid)) s.descriptors = static_cast<double>(*fds);
        const auto cpuNow = processorSeconds(pid);
        if (cpuNow && cpuBefore)
            s.cpuPercent = (*cpuNow - *cpuBefore) / std::chrono::duration<double>(now - sampleStart).count() * 100;
        cpuBefore = cpuNow;
        const auto spool = readSpool(site.linkFolder());
        s.spoolWaiting = static_cast<double>(spool.waiting());
        s.spoolBytes = static_cast<double>(spool.bytes);
        s.ackP99Ms = ackP99(site.fleet(), sampleStart, next, now, s.framesInSample);
        losses.check(site.fleet(), deliveries, now - secondsToDuration(settings.graceSeconds));
        s.lostSoFar = losses.recount(deliveries);
        s.delivered = deliveries.lines();
        s.commandsReceived = commands.received();
        const auto printed = output.step();
        s.outputKiB = static_cast<double>(printed.bytes) / 1024;
        s.errorLogLines = static_cast<double>(printed.errorLines);
        std::printf("%8.0f %9s %5s %7s %9.0f %10.0f %10s %9zu %11llu %7llu %9llu %8.1f %7.0f\n", s.atSeconds,
                    cell(s.rssMiB, "%.1f").c_str(), cell(s.descriptors, "%.0f").c_str(),
                    cell(s.cpuPercent, "%.1f").c_str(), s.spoolWaiting, s.spoolBytes, cell(s.ackP99Ms, "%.2f").c_str(),
                    s.framesInSample, static_cast<unsigned long long>(s.delivered),
                    static_cast<unsigned long long>(s.lostSoFar), static_cast<unsigned long long>(s.commandsReceived),
                    s.outputKiB, s.errorLogLines);
        samples.push_back(s);
        sampleStart = next;
    }
    stopPunching(site.fleet());
    if (!ran) return 1;

    // The last frames and commands: the terminals send what they still hold, until every
    // frame is ACKed and found, or the drain period is over. Then every frame sent is
    // checked, those sent after the punching stopped too.
    const auto punchingStopped = SteadyClock::now();
    const auto drainUntil = punchingStopped + secondsToDuration(settings.drainSeconds);
    while (SteadyClock::now() < drainUntil) {
        if (!site.pause(1s)) return 1;
        const auto counters = site.fleetTotals().counters;
        losses.check(site.fleet(), deliveries, SteadyClock::now() - 1s);
        if (losses.recount(deliveries) == 0 && counters.acks >= counters.framesSent) break;
    }
    losses.check(site.fleet(), deliveries, SteadyClock::now());
    const std::size_t lost = losses.recount(deliveries);
    const auto [doubledPunches, extraLines] = deliveries.doubled();
    writer.stop();
    const auto written = writer.written();
    std::uint64_t commandsWritten = 0, commandsLost = 0, commandsTwice = 0;
    for (const auto& w : written) {
        if (!w.renamedAt) continue;
        ++commandsWritten;
        const int times = commands.times(w.command.sequence);
        if (times == 0) ++commandsLost;
        if (times > 1) ++commandsTwice;
    }
    const auto totals = site.fleetTotals();
    const auto peak = statusKiB(pid, "VmHWM");
    const auto finalSpool = readSpool(site.linkFolder());

    std::printf("\nflat means: the mean of the last third of the samples is at most %g %% (or the slack given) above\n"
                "the mean of the first third, and the series did not rise at every step of its last third\n",
                settings.tolerancePercent);
    auto column = [&](auto field) {
        std::vector<std::optional<double>> values;
        for (const auto& s : samples) values.push_back(field(s));
        return values;
    };
    const auto report = [&](const char* name, const char* slackText, double slack, auto field) {
        std::printf("  %-28s %s\n", (std::string(name) + " (slack " + slackText + ")").c_str(),
                    flatVerdict(column(field), settings.tolerancePercent, slack).c_str());
    };
    report("memory VmRSS", "1 MiB", 1, [](const Sample& s) { return s.rssMiB; });
    report("descriptors", "2", 2, [](const Sample& s) { return s.descriptors; });
    report("CPU share", "2 points", 2, [](const Sample& s) { return s.cpuPercent; });
    report("spool waiting", "10 lines", 10, [](const Sample& s) { return std::optional<double>(s.spoolWaiting); });
    report("spool files", "64 KiB", 65536, [](const Sample& s) { return std::optional<double>(s.spoolBytes); });
    report("ACK p99", "1 ms", 1, [](const Sample& s) { return s.ackP99Ms; });
    report("output per sample", "4 KiB", 4, [](const Sample& s) { return std::optional<double>(s.outputKiB); });
    double outputKiB = 0, errorLines = 0;
    for (const auto& s : samples) {
        outputKiB += s.outputKiB;
        errorLines += s.errorLogLines;
    }
    const double runHours = samples.empty() ? 0 : samples.back().atSeconds / 3600;
    std::printf("the library printed %.0f KiB during the run (%.1f MiB an hour at this pace), %.0f error-log lines%s%s\n",
                outputKiB, runHours > 0 ? outputKiB / 1024 / runHours : 0.0, errorLines,
                output.firstErrorLine().empty() ? "" : "; the first: ", output.firstErrorLine().c_str());
    for (const auto& [kind, count] : output.errorKinds())
        std::printf("  %6llu x %s\n", static_cast<unsigned long long>(count), kind.c_str());

    const double seconds = std::chrono::duration<double>(punchingStopped - begin).count();
    std::printf("\nframes sent %llu (%.0f/s), sent with no link %llu, checked %llu\n",
                static_cast<unsigned long long>(totals.counters.framesSent),
                static_cast<double>(totals.counters.framesSent) / seconds,
                static_cast<unsigned long long>(totals.counters.framesNotSent),
                static_cast<unsigned long long>(losses.checked()));
    std::printf("packets lost %zu (of which ACKed %zu), doubled %llu (%llu extra lines), lines not of a punch %llu\n",
                lost, losses.missingAcked(), static_cast<unsigned long long>(doubledPunches),
                static_cast<unsigned long long>(extraLines), static_cast<unsigned long long>(deliveries.foreignLines()));
    if (lost > 0) {
        std::printf("  missing: %s\n", losses.describeMissing(20).c_str());
        std::printf("  of the missing, sent within 250 ms of a poll or command reaching the terminal: %zu\n",
                    losses.missingNearExchange(commands, 250ms));
    }
    // A frame that reaches the library in one read with the terminal's handshake bytes is
    // dropped unacknowledged, or waits in its buffer for the next arrival, as the protocol
    // has it; the terminal sends it again after its timeout, and the repeat is dropped.
    std::printf("frames sent again for want of an ACK %llu, ACKs beyond the frames %llu, frames without an ACK at "
                "the end %llu, punches the terminals could not keep %llu\n",
                static_cast<unsigned long long>(totals.counters.resends),
                static_cast<unsigned long long>(totals.counters.unmatchedAcks),
                static_cast<unsigned long long>(totals.counters.framesSent - totals.counters.acks),
                static_cast<unsigned long long>(totals.counters.punchesNotKept));
    std::printf("commands written %llu, lost %llu, received twice %llu (%llu batches, %llu write errors)\n",
                static_cast<unsigned long long>(commandsWritten), static_cast<unsigned long long>(commandsLost),
                static_cast<unsigned long long>(commandsTwice), static_cast<unsigned long long>(writer.batches()),
                static_cast<unsigned long long>(writer.writeErrors()));
    std::printf("spool at the end: %llu lines, %llu written, %llu bytes; link drops seen by the terminals: %llu "
                "connections for %zu terminals\n",
                static_cast<unsigned long long>(finalSpool.lines), static_cast<unsigned long long>(finalSpool.written),
                static_cast<unsigned long long>(finalSpool.bytes),
                static_cast<unsigned long long>(totals.counters.connections), n);
    std::printf("library peak memory (VmHWM) %s\n", peak ? format("%.1f MiB", static_cast<double>(*peak) / 1024).c_str() : "unknown");
    std::printf("load average at the end %s\n", loadAverage().c_str());

    auto first = [&](auto field) { return samples.empty() ? std::nullopt : field(samples.front()); };
    auto last = [&](auto field) { return samples.empty() ? std::nullopt : field(samples.back()); };
    const auto rss = [](const Sample& s) { return s.rssMiB; };
    const auto fds = [](const Sample& s) { return s.descriptors; };
    printFigure("soak VmRSS first sample", first(rss), "MiB", "");
    printFigure("soak VmRSS last sample", last(rss), "MiB", "flat");
    printFigure("soak descriptors first sample", first(fds), "", "");
    printFigure("soak descriptors last sample", last(fds), "", "flat");
    printFigure("soak packets lost", static_cast<double>(lost), "", "must be 0");
    printFigure("soak packets doubled", static_cast<double>(doubledPunches), "", "must be 0");
    printFigure("soak commands lost", static_cast<double>(commandsLost), "", "must be 0");
    site.stopLibrary();
    consumer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.site.firstAddress = "127.84.0.2";
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 1000)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--rate", "R", "punches per second per terminal (default 10)", seconds(settings.rate, 0.01, 1000)},
        {"--command-interval", "S", "seconds between two commands to a terminal, 0 for none (default 10)",
         seconds(settings.commandIntervalSeconds, 0, 3600)},
        {"--duration", "S", "seconds of load (default 600)", seconds(settings.durationSeconds, 10, 7 * 24 * 3600.0)},
        {"--sample", "S", "seconds between two samples (default 10)", seconds(settings.sampleSeconds, 1, 3600)},
        {"--grace", "S", "a frame not delivered this long after it was sent counts as lost (default 30)",
         seconds(settings.graceSeconds, 1, 3600)},
        {"--drain", "S", "longest wait for the last packets at the end (default 30)", seconds(settings.drainSeconds, 1, 3600)},
        {"--tolerance", "P", "percent a series may grow and still count as flat (default 10)",
         seconds(settings.tolerancePercent, 0, 1000)},
    };
    return runSiteBenchmark(argc, argv,
                            "Samples the library's memory, descriptors, processor share, spool and ACK latency over a "
                            "long steady load, and counts what was lost.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
