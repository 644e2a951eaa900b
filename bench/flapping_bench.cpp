// flapping_bench: terminals whose links come and go for a whole period (by default 1000
// terminals for 60 s). Each terminal, while its link is up, sends records one at a time
// as a QBX does (the next only once the last is acknowledged; an unacknowledged one is
// sent again, also on the next link), and drops its link at a random moment, with an
// orderly close or a reset; the library connects again on its own. Then the flapping
// stops, every terminal sends what it still holds, and the figures are printed: records
// acknowledged, delivered, lost (acknowledged, never delivered) and doubled (delivered
// twice), the library's descriptors and memory before, during and after, and how many
// links were dropped and made again (and how long a terminal waited for its new link).
//
// It prints figures and asserts nothing: the aims in the output are for the reader.

#include "support/bench_options.h"
#include "support/figures.h"
#include "support/link_consumer.h"
#include "support/process_usage.h"
#include "support/record_count.h"
#include "support/site_under_test.h"
#include "support/statistics.h"
#include "support/stop_request.h"

#include "terminal_sim/frames.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace bench;
using namespace std::chrono_literals;
using terminal_sim::LibraryMessage;

struct Settings {
    SiteOptions site;
    double durationSeconds = 60;
    double longestLinkSeconds = 3;  // a link lasts 0.2 s to this long
    double drainSeconds = 60;
    std::size_t seed = 1;
};

// A terminal sends its record again when no ACK came for this long on the same link: the
// library drops, unacknowledged, a frame that arrives together with a handshake answer.
constexpr auto kResendAfter = 3s;
constexpr auto kTick = 10ms;

std::string twoDigits(std::size_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02zu", value % 100);
    return text;
}

terminal_sim::TerminalClockReading clockReading() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%m%d%y", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    return {date, time};
}

// One flapping terminal as the driver sees it. Link events and ACKs come from the
// simulators' thread; the driver acts on its own thread; the mutex of the fleet state
// guards both.
struct FlappingTerminal {
    bool connected = false;
    bool newLink = false;
    SteadyClock::time_point dropAt{};
    SteadyClock::time_point nextRecordAt{};
    std::optional<SteadyClock::time_point> droppedAt;

    std::uint64_t nextRecord = 1;
    std::optional<std::uint64_t> pending;  // the record sent and not yet acknowledged
    std::string pendingBody;
    SteadyClock::time_point pendingSentAt{};
    bool pendingSentOnThisLink = false;

    std::uint64_t links = 0;
    std::uint64_t closes = 0;
    std::uint64_t resets = 0;
    std::uint64_t resends = 0;
    std::uint64_t resendsAfterDrop = 0;
    std::vector<std::uint64_t> acked;
};

struct FleetState {
    std::mutex mutex;
    std::vector<FlappingTerminal> terminals;
    std::vector<double> relinkMs;  // from a drop to the library's next link
};

struct Usage {
    std::optional<std::size_t> descriptors;
    std::optional<long> residentKiB;
};

Usage usageOf(pid_t pid) { return {openDescriptorCount(pid), statusKiB(pid, "VmRSS")}; }

std::string describe(const Usage& usage) {
    return format("%s descriptors, VmRSS %s KiB",
                  usage.descriptors ? std::to_string(*usage.descriptors).c_str() : "?",
                  usage.residentKiB ? std::to_string(*usage.residentKiB).c_str() : "?");
}

void watchFleet(terminal_sim::Fleet& fleet, FleetState& state) {
    for (std::size_t k = 0; k < fleet.size(); ++k) {
        terminal_sim::SimulatedTerminal::Callbacks callbacks;
        callbacks.onConnected = [&state, k](const std::string&) {
            std::lock_guard lock(state.mutex);
            auto& t = state.terminals[k];
            t.connected = true;
            t.newLink = true;
            ++t.links;
            if (t.droppedAt) state.relinkMs.push_back(milliseconds(SteadyClock::now() - *t.droppedAt));
            t.droppedAt.reset();
        };
        callbacks.onDisconnected = [&state, k] {
            std::lock_guard lock(state.mutex);
            auto& t = state.terminals[k];
            if (t.connected && !t.droppedAt) t.droppedAt = SteadyClock::now();  // the library closed it
            t.connected = false;
        };
        // One record at a time: an ACK on the link is the answer to the one pending.
        callbacks.onMessage = [&state, k](const LibraryMessage& message) {
            if (message.kind != LibraryMessage::Kind::Ack) return;
            std::lock_guard lock(state.mutex);
            auto& t = state.terminals[k];
            if (!t.pending) return;
            t.acked.push_back(*t.pending);
            t.pending.reset();
            t.nextRecordAt = SteadyClock::now();
        };
        fleet[k].setCallbacks(std::move(callbacks));
    }
}

// One pass of the driver over the fleet: drops that are due, records to send and resend.
void drive(terminal_sim::Fleet& fleet, FleetState& state, bool flapping, std::mt19937& random,
           const Settings& settings) {
    std::uniform_real_distribution<double> linkSeconds(0.2, settings.longestLinkSeconds);
    std::uniform_int_distribution<int> gapMs(20, 400);
    std::bernoulli_distribution reset(0.5);
    const auto now = SteadyClock::now();
    std::lock_guard lock(state.mutex);
    for (std::size_t k = 0; k < fleet.size(); ++k) {
        auto& t = state.terminals[k];
        if (!t.connected) continue;
        auto& terminal = fleet[k];
        if (t.newLink) {
            t.newLink = false;
            t.dropAt = now + std::chrono::milliseconds(static_cast<long>(linkSeconds(random) * 1000));
            t.nextRecordAt = now + std::chrono::milliseconds(gapMs(random));
            t.pendingSentOnThisLink = false;
        }
        if (flapping && now >= t.dropAt) {
            if (reset(random)) {
                terminal.resetLink();
                ++t.resets;
            } else {
                terminal.closeLink();
                ++t.closes;
            }
            t.connected = false;
            t.droppedAt = now;
            continue;
        }
        if (t.pending) {
            const bool resend = t.pendingSentOnThisLink ? now - t.pendingSentAt >= kResendAfter : now >= t.nextRecordAt;
            if (!resend) continue;
            ++t.resends;
            if (!t.pendingSentOnThisLink) ++t.resendsAfterDrop;
        } else {
            if (!flapping || now < t.nextRecordAt) continue;
            t.pending = t.nextRecord++;
            t.pendingBody = terminal_sim::punchBody(clockReading(), twoDigits(k + 1), "F", *t.pending);
        }
        t.pendingSentAt = now;
        t.pendingSentOnThisLink = true;
        terminal.sendDataFrame(t.pendingBody);
    }
}

int run(const Settings& settings, const StopRequest& stop) {
    const std::size_t n = settings.site.terminals;
    std::printf("== flapping_bench: %zu terminals dropping their links (close or reset) after 0.2 to %.1f s, "
                "for %.0f s\n",
                n, settings.longestLinkSeconds, settings.durationSeconds);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());

    SiteUnderTest site(settings.site, stop);
    RecordCount deliveries;
    std::uint64_t connectMessages = 0;
    LinkConsumer consumer(site.linkFolder(),
                          {[&](std::vector<std::string>& lines, SteadyClock::time_point) { deliveries.add(lines); },
                           [&](std::vector<std::string>& lines, SteadyClock::time_point) {
                               for (const auto& line : lines)
                                   if (line.find(",01-CONNECT") != std::string::npos) ++connectMessages;
                           }});
    if (!site.startAndSettle(consumer)) return 1;
    const pid_t pid = site.library().pid();

    FleetState state;
    state.terminals.resize(n);
    for (std::size_t k = 0; k < n; ++k) state.terminals[k].connected = site.fleet()[k].isConnected();
    for (auto& t : state.terminals) t.newLink = t.connected;
    watchFleet(site.fleet(), state);
    // No callback may run into `state` once this function returns, whichever way.
    struct CallbacksCleared {
        terminal_sim::Fleet& fleet;
        ~CallbacksCleared() {
            for (std::size_t k = 0; k < fleet.size(); ++k) fleet[k].setCallbacks({});
        }
    } callbacksCleared{site.fleet()};
    const Usage before = usageOf(pid);
    std::printf("before: %s\n", describe(before).c_str());

    std::mt19937 random(static_cast<std::uint32_t>(settings.seed));
    ProcessorShare libraryCpu(pid);
    const auto begin = SteadyClock::now();
    const auto end = begin + std::chrono::milliseconds(static_cast<long>(settings.durationSeconds * 1000));
    std::size_t peakDescriptors = before.descriptors.value_or(0);
    long peakResident = before.residentKiB.value_or(0);
    auto lastSample = begin;
    while (SteadyClock::now() < end) {
        if (!site.healthy()) return 1;
        drive(site.fleet(), state, true, random, settings);
        if (SteadyClock::now() - lastSample >= 1s) {
            lastSample = SteadyClock::now();
            const Usage now = usageOf(pid);
            peakDescriptors = std::max(peakDescriptors, now.descriptors.value_or(0));
            peakResident = std::max(peakResident, now.residentKiB.value_or(0));
        }
        std::this_thread::sleep_for(kTick);
    }
    const auto cpu = libraryCpu.percentOfOneCore();
    std::printf("during: peak %zu descriptors, peak VmRSS %ld KiB; library CPU %s of one core\n", peakDescriptors,
                peakResident, cpu ? format("%.1f %%", *cpu).c_str() : "unknown");

    // The flapping ends: every terminal gets its link back and sends what it holds.
    const auto drainUntil = SteadyClock::now() + std::chrono::milliseconds(static_cast<long>(settings.drainSeconds * 1000));
    auto settled = [&] {
        std::lock_guard lock(state.mutex);
        return std::all_of(state.terminals.begin(), state.terminals.end(),
                           [](const FlappingTerminal& t) { return t.connected && !t.pending; });
    };
    while (SteadyClock::now() < drainUntil && !settled()) {
        if (!site.healthy()) return 1;
        drive(site.fleet(), state, false, random, settings);
        std::this_thread::sleep_for(kTick);
    }
    const auto allSettledAfter = milliseconds(SteadyClock::now() - end) / 1000;
    // What was acknowledged last reaches the link file.
    std::map<RecordKey, int> delivered;
    std::size_t ackedTotal = 0;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& t : state.terminals) ackedTotal += t.acked.size();
    }
    for (int i = 0; i < 100; ++i) {
        delivered = deliveries.snapshot();
        if (delivered.size() >= ackedTotal) break;
        if (!site.pause(100ms)) return 1;
    }
    std::this_thread::sleep_for(2s);  // the library closes what the drops left behind
    const Usage after = usageOf(pid);
    delivered = deliveries.snapshot();

    std::size_t lost = 0, doubled = 0, notAcked = 0, connected = 0;
    std::uint64_t links = 0, closes = 0, resets = 0, resends = 0, resendsAfterDrop = 0;
    std::vector<double> relinkMs;
    {
        std::lock_guard lock(state.mutex);
        relinkMs = state.relinkMs;
        for (std::size_t k = 0; k < n; ++k) {
            const auto& t = state.terminals[k];
            const int number = static_cast<int>(k + 1);
            for (std::uint64_t record : t.acked) {
                const auto found = delivered.find({number, record});
                if (found == delivered.end()) {
                    if (++lost <= 10) std::printf("  lost: terminal %d record %llu\n", number,
                                                  static_cast<unsigned long long>(record));
                }
            }
            notAcked += t.pending ? 1 : 0;
            connected += t.connected ? 1 : 0;
            links += t.links;
            closes += t.closes;
            resets += t.resets;
            resends += t.resends;
            resendsAfterDrop += t.resendsAfterDrop;
        }
    }
    for (const auto& [key, times] : delivered)
        if (times > 1 && ++doubled <= 10)
            std::printf("  doubled: terminal %d record %llu (%d times)\n", key.first,
                        static_cast<unsigned long long>(key.second), times);

    const auto relink = summarize(relinkMs);
    std::printf("links dropped: %llu (%llu closed, %llu reset); made again by the library: %llu "
                "(status messages 01-CONNECT: %llu)\n",
                static_cast<unsigned long long>(closes + resets), static_cast<unsigned long long>(closes),
                static_cast<unsigned long long>(resets), static_cast<unsigned long long>(links),
                static_cast<unsigned long long>(connectMessages));
    std::printf("drop to next link       %s\n", describeMilliseconds(relink).c_str());
    std::printf("records acknowledged %zu, delivered %zu, lost %zu, doubled %zu; still unacknowledged %zu;\n"
                "  sent again %llu times (%llu of them on a new link after a drop)\n",
                ackedTotal, delivered.size(), lost, doubled, notAcked, static_cast<unsigned long long>(resends),
                static_cast<unsigned long long>(resendsAfterDrop));
    std::printf("after: %s, %zu of %zu terminals linked again %.1f s after the flapping ended\n",
                describe(after).c_str(), connected, n, allSettledAfter);
    std::printf("(aims: 0 lost, 0 doubled: the repeat of the last frame after a drop is dropped by the library;\n"
                " descriptors and memory back to where they started)\n");

    printFigure("records acknowledged", static_cast<double>(ackedTotal), "", "");
    printFigure("records lost", static_cast<double>(lost), "", "must be 0");
    printFigure("records doubled", static_cast<double>(doubled), "", "aim 0");
    printFigure("records never acknowledged", static_cast<double>(notAcked), "", "aim 0");
    printFigure("links dropped", static_cast<double>(closes + resets), "", "");
    printFigure("drop to next link p99", relink ? std::optional<double>(relink->p99) : std::nullopt, "ms", "");
    const auto asDouble = [](auto value) {
        return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
    };
    printFigure("descriptors before", asDouble(before.descriptors), "", "");
    printFigure("descriptors peak", static_cast<double>(peakDescriptors), "", "");
    printFigure("descriptors after", asDouble(after.descriptors), "", "aim: as before");
    printFigure("VmRSS before", asDouble(before.residentKiB), "KiB", "");
    printFigure("VmRSS peak", static_cast<double>(peakResident), "KiB", "");
    printFigure("VmRSS after", asDouble(after.residentKiB), "KiB", "aim: near before");
    printFigure("library CPU while flapping", cpu, "% of a core", "");
    site.stopLibrary();
    consumer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<OptionDefinition> definitions = {
        {"--terminals", "N", "simulated terminals (default 1000)", wholeNumber(settings.site.terminals, 1, 1000)},
        {"--duration", "S", "seconds of flapping (default 60)", seconds(settings.durationSeconds, 1, 86400)},
        {"--longest-link", "S", "a link lasts 0.2 s to S seconds (default 3)", seconds(settings.longestLinkSeconds, 0.3, 600)},
        {"--drain", "S", "longest wait for every terminal to be linked and done (default 60)",
         seconds(settings.drainSeconds, 1, 600)},
        {"--seed", "N", "seed of the random drops (default 1)", wholeNumber(settings.seed, 0, 1u << 31)},
    };
    return runSiteBenchmark(argc, argv, "Terminals whose links drop and come back: records lost or doubled, descriptors, memory.",
                            settings.site, std::move(definitions),
                            [&](const StopRequest& stop) { return run(settings, stop); });
}
