// validation_bench: card validation by the library at 1000 punches a second against a
// list of 15000 records. Before the library starts, "VeskalLibVal.txt" is written with
// 15000 records (nine cards in ten that the terminals punch are in it); the fleet then
// punches at a steady total rate, and each terminal records the moment the library's
// answer on its display (byte 199 "40" + message) reaches it. Printed: the latency from
// the punch leaving the terminal to that display command (median, p99, max), punches
// never answered, answers that say the wrong thing (accepted for a refused card or the
// other way round), and the library's processor share.
//
// It prints figures and asserts nothing: the aims in the output are for the reader.

#include "automation/card_list.h"
#include "automation/list_file.h"
#include "platform/file_system.h"
#include "support/bench_options.h"
#include "support/figures.h"
#include "support/link_consumer.h"
#include "support/packet_line.h"
#include "support/process_usage.h"
#include "support/punching.h"
#include "support/site_under_test.h"
#include "support/statistics.h"
#include "support/stop_request.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace bench;
using namespace std::chrono_literals;

struct Settings {
    SiteOptions site;
    double totalRate = 1000;
    double periodSeconds = 20;
    double drainSeconds = 30;
    std::size_t records = 15000;
};

// The terminals punch "C" + six-digit sequence; every tenth sequence has no record.
bool cardIsListed(std::uint64_t sequence) { return sequence % 10 != 0; }

std::string cardOf(std::uint64_t sequence) { return format("C%06llu", static_cast<unsigned long long>(sequence)); }

// Exactly `records` lines, all records; the holder's name is what the default accepted
// message shows, so it carries the card.
bool writeValidationList(const std::string& path, std::size_t records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t i = 1; i <= records; ++i)
        out << (cardIsListed(i) ? cardOf(i) : format("Z%06llu", static_cast<unsigned long long>(i))) << ",OK "
            << cardOf(i) << "\r\n";
    return static_cast<bool>(out);
}

// What the event thread spends on the list itself, in this process with the library's own
// code: one read of the whole file (as every reload does) and the lookups of one second
// of punches.
void measureListWork(const std::string& path, const Settings& settings) {
    iplib::RealFileSystem files;
    const auto readStart = SteadyClock::now();
    const auto read = iplib::readListFile(files, path, {8u << 20, 15000, 4096});
    const iplib::CardList list = iplib::CardList::fromLines(read.lines);
    const double loadMs = milliseconds(SteadyClock::now() - readStart);

    const auto lookups = static_cast<std::uint64_t>(settings.totalRate);
    std::size_t found = 0;
    const auto lookupStart = SteadyClock::now();
    for (std::uint64_t i = 1; i <= lookups; ++i) found += list.find(cardOf(i % settings.records + 1)).has_value();
    const double lookupUs = milliseconds(SteadyClock::now() - lookupStart) * 1000.0 / static_cast<double>(lookups);
    std::printf("list of %zu entries read and indexed in %.1f ms (the event thread's pause at each reload); "
                "a lookup takes %.2f us (%zu of %llu found)\n",
                list.entries().size(), loadMs, lookupUs, found, static_cast<unsigned long long>(lookups));
    printFigure("validation list reload", loadMs, "ms", "aim under 50 (one pause of the event thread a change)");
    printFigure("validation lookup", lookupUs, "us", "aim under 10");
}

struct Answer {
    std::uint64_t sequence;
    bool accepted;
    SteadyClock::time_point at;
};

// The display commands each terminal received: "OK C000123" for an accepted card,
// "C000120 est un numero invalide !" for a refused one.
class AnswerLedger {
public:
    explicit AnswerLedger(std::size_t terminals) : answers_(terminals) {}
    void record(std::size_t k, const terminal_sim::CommandRecord& command) {
        static const std::string show = "\xC7" "40";
        if (command.text.compare(0, show.size(), show) != 0) return;
        std::string message = command.text.substr(show.size());
        const bool accepted = message.compare(0, 3, "OK ") == 0;
        if (accepted) message.erase(0, 3);
        if (message.size() < 7 || message[0] != 'C') return;
        const std::uint64_t sequence = std::strtoull(message.substr(1, 6).c_str(), nullptr, 10);
        std::lock_guard lock(mutex_);
        answers_[k].push_back({sequence, accepted, command.receivedAt});
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        std::size_t total = 0;
        for (const auto& answers : answers_) total += answers.size();
        return total;
    }
    std::vector<std::vector<Answer>> all() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<Answer>> answers_;
};

int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    const double perTerminal = settings.totalRate / static_cast<double>(n);
    std::printf("== validation_bench: %zu simulated terminals from %s, %g punches/s in all, %zu records, %.0f s\n", n,
                settings.site.firstAddress.c_str(), settings.totalRate, settings.records, settings.periodSeconds);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteUnderTest site(settings.site, stop);
    // The punches that reached the packet file, to tell a punch the library never took
    // from one it took and did not answer.
    std::mutex deliveredMutex;
    std::set<std::pair<int, std::uint64_t>> delivered;
    LinkConsumer consumer(site.linkFolder(), {[&](std::vector<std::string>& lines, SteadyClock::time_point) {
                                                  std::lock_guard lock(deliveredMutex);
                                                  for (const auto& line : lines)
                                                      if (auto p = parsePacketLine(line))
                                                          delivered.emplace(p->terminalNumber, p->sequence);
                                              },
                                              [](std::vector<std::string>&, SteadyClock::time_point) {}});
    std::string error;
    if (!site.prepare(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    if (!writeValidationList(site.linkFolder() + "VeskalLibVal.txt", settings.records)) {
        std::printf("cannot write the validation list\n");
        return 1;
    }
    measureListWork(site.linkFolder() + "VeskalLibVal.txt", settings);
    AnswerLedger answers(n);
    for (std::size_t k = 0; k < n; ++k) {
        terminal_sim::SimulatedTerminal::Callbacks callbacks;
        callbacks.onCommand = [&answers, k](const terminal_sim::CommandRecord& c) { answers.record(k, c); };
        site.fleet()[k].setCallbacks(std::move(callbacks));
    }
    if (!consumer.start(&error) || !site.startLibrary(&error)) {
        std::printf("cannot start: %s\n", error.c_str());
        return 1;
    }
    std::printf("library: %s (pid %d)\n", site.options().program.c_str(), site.library().pid());
    if (!site.waitForAllConnected() || !site.waitForStartupCommands()) return 1;

    const pid_t pid = site.library().pid();
    const auto begin = SteadyClock::now();
    ProcessorShare libraryCpu(pid);
    startPunching(site.fleet(), perTerminal, true);
    const bool ran = site.pause(std::chrono::milliseconds(static_cast<long>(settings.periodSeconds * 1000)));
    stopPunching(site.fleet());
    const auto stopAt = SteadyClock::now();
    const auto cpu = libraryCpu.percentOfOneCore();
    if (!ran) return 1;
    // Drain: until every punch has its answer, no answer came for 2 s, or the drain period
    // is over.
    const auto drainUntil = stopAt + std::chrono::milliseconds(static_cast<long>(settings.drainSeconds * 1000));
    std::size_t answered = 0;
    auto lastAnswerAt = SteadyClock::now();
    while (SteadyClock::now() < drainUntil && answered < site.fleetTotals().counters.framesSent &&
           SteadyClock::now() - lastAnswerAt < 2s) {
        if (!site.pause(100ms)) return 1;
        if (answers.count() != answered) {
            answered = answers.count();
            lastAnswerAt = SteadyClock::now();
        }
    }

    const auto received = answers.all();
    std::vector<double> latency;
    std::size_t punches = 0, unanswered = 0, neverTaken = 0, wrong = 0;
    for (std::size_t k = 0; k < n; ++k) {
        std::map<std::uint64_t, const Answer*> first;
        for (const auto& a : received[k]) first.emplace(a.sequence, &a);
        for (const auto& [sequence, timing] : site.fleet()[k].frameTimings()) {
            if (timing.sentAt < begin || timing.sentAt >= stopAt) continue;
            ++punches;
            const auto it = first.find(sequence);
            if (it == first.end()) {
                std::lock_guard lock(deliveredMutex);
                if (delivered.count({static_cast<int>(k + 1), sequence})) ++unanswered;
                else ++neverTaken;
                continue;
            }
            if (it->second->accepted != cardIsListed(sequence)) ++wrong;
            latency.push_back(milliseconds(it->second->at - timing.sentAt));
        }
    }
    const double period = std::chrono::duration<double>(stopAt - begin).count();
    const auto summary = summarize(latency);
    std::printf("\npunches sent             %zu (%.1f a second)\n", punches, static_cast<double>(punches) / period);
    std::printf("punch -> display command %s   (aim: p99 under 5 ms; floor: two loopback round trips, "
                "about 0.05 ms)\n",
                describeMilliseconds(summary).c_str());
    std::printf("punches never answered   %zu (in the packet file, no answer)\n", unanswered);
    std::printf("punches never taken      %zu (not in the packet file: the frame came in one read with a handshake\n"
                "                         byte and was dropped unacknowledged; a terminal sends it again, the\n"
                "                         simulator does not)\n",
                neverTaken);
    std::printf("wrong answers            %zu\n", wrong);
    std::printf("library CPU              %s of one core\n", cpu ? format("%.1f %%", *cpu).c_str() : "unknown");
    printFigure("validation display p99 at 1000 punches/s", summary ? std::optional(summary->p99) : std::nullopt,
                "ms", "aim under 5, floor 0.05 (two loopback round trips)");
    printFigure("validation punches unanswered", static_cast<double>(unanswered), "", "must be 0");
    printFigure("validation punches dropped with a handshake byte", static_cast<double>(neverTaken), "", "");
    printFigure("validation wrong answers", static_cast<double>(wrong), "", "must be 0");
    printFigure("validation library CPU", cpu, "% of a core", "");
    const auto totals = site.fleetTotals();
    std::printf("links: %zu of %zu connected at the end, %llu connections made in all; commands received %llu "
                "(%llu with a bad checksum)\n",
                totals.connected, n, static_cast<unsigned long long>(totals.counters.connections),
                static_cast<unsigned long long>(totals.counters.commands),
                static_cast<unsigned long long>(totals.counters.badCommandChecksums));
    site.stopLibrary();
    consumer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.site.terminals = 50;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 50)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--rate", "R", "punches per second, all terminals together (default 1000)",
         seconds(settings.totalRate, 1, 20000)},
        {"--period", "S", "seconds measured (default 20)", seconds(settings.periodSeconds, 1, 600)},
        {"--records", "N", "records in the validation list (default 15000)", wholeNumber(settings.records, 1, 15000)},
    };
    return runSiteBenchmark(argc, argv, "Latency from a punch to the library's validation answer on the terminal.", settings.site,
                            std::move(definitions), [&](const StopRequest& stop) { return run(settings, stop); });
}
