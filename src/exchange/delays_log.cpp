#include "exchange/delays_log.h"

#include "core/terminal_registry.h"
#include "core/text.h"

#include <algorithm>
#include <cstdio>

namespace iplib {
namespace {

constexpr std::int64_t HundredthsPerDay = 24 * 60 * 60 * 100;

std::int64_t hundredthsOfDay(const DateTime& t) {
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.millisecond / 10;
}

// Time from one moment of the day to a later one; a clock that passed midnight in
// between reads smaller the second time.
std::int64_t elapsed(std::int64_t from, std::int64_t to) {
    const std::int64_t delay = to - from;
    return delay < 0 ? delay + HundredthsPerDay : delay;
}

// "000000.00" for a moment of the day, "0000.00" for a delay.
std::string seconds(std::int64_t hundredths, int wholeDigits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld.%02lld", wholeDigits, static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return buffer;
}

// A field of a tab-separated line: bytes that would split the field or the line are
// shown as "?".
std::string fieldText(std::string text) {
    for (char& byte : text)
        if (static_cast<unsigned char>(byte) < 32 || byte == 127) byte = '?';
    return text;
}

std::string substr(const std::string& text, std::size_t from, std::size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string();
}

std::int64_t keyOf(const std::string& number) { return text::numericValue(substr(number, 0, 4)); }

}  // namespace

DelaysLog::DelaysLog(FileSystem& files, const Clock& clock, Logs& logs) : files_(files), clock_(clock), logs_(logs) {}

DelaysLog::Entry* DelaysLog::find(const std::string& number) {
    const std::int64_t key = keyOf(number);
    auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& e) { return e.key == key; });
    return it == entries_.end() ? nullptr : &*it;
}

void DelaysLog::packetArrived(const std::string& number, const std::string& packetLine) {
    if (!logs_.delayOn()) return;
    const DateTime now = clock_.now();
    Entry entry;
    entry.key = keyOf(number);
    entry.number = fieldText(number);
    // The terminal's own time of the record: positions 15 to 20 of the packet line.
    entry.packetTime = fieldText(substr(packetLine, 14, 2) + ":" + substr(packetLine, 16, 2) + ":" +
                                 substr(packetLine, 18, 2));
    entry.arrivalTime = now.hhmmss();
    entry.arrival = hundredthsOfDay(now);
    if (Entry* pending = find(number)) *pending = std::move(entry);
    else entries_.push_back(std::move(entry));
}

void DelaysLog::commandReceived(const std::string& number) {
    if (!logs_.delayOn()) return;
    Entry* entry = find(number);
    // Only the first command after a packet is the customer's answer to it.
    if (!entry || entry->customerDelay) return;
    entry->command = hundredthsOfDay(clock_.now());
    entry->customerDelay = elapsed(entry->arrival, entry->command);
}

void DelaysLog::commandAcknowledged(const std::string& number) {
    if (!logs_.delayOn()) return;
    Entry* entry = find(number);
    if (!entry) return;
    const Hundredths ackAt = hundredthsOfDay(clock_.now());
    std::string line = entry->number + "\t" + entry->packetTime + "\t" + entry->arrivalTime + "\t";
    // The library's delay runs from the command when there was one, else from the packet.
    if (entry->customerDelay)
        line += seconds(*entry->customerDelay, 4) + "\t" + seconds(elapsed(entry->command, ackAt), 4);
    else
        line += seconds(elapsed(entry->arrival, ackAt), 4);
    entries_.erase(entries_.begin() + (entry - entries_.data()));
    write(line);
}

void DelaysLog::write(const std::string& line) {
    const std::string path = logs_.delayPath();
    const std::string bytes = (files_.exists(path) ? std::string() : std::string(Header) + "\r\n") + line + "\r\n";
    if (!files_.append(path, bytes))
        logs_.error("DELAYS LOG LINE NOT WRITTEN TO " + path + ": " + line, NO_TERMINAL_INDEX);
}

std::string DelaysLog::shown(const Entry& entry) const {
    std::string text = entry.number + "\t" + entry.packetTime + "\t" + entry.arrivalTime + "\t";
    if (entry.customerDelay) text += seconds(*entry.customerDelay, 4) + "\t" + seconds(entry.command, 6);
    else text += seconds(entry.arrival, 6);
    return text;
}

std::vector<std::string> DelaysLog::shownEntries() const {
    std::vector<std::string> shownList;
    for (const auto& entry : entries_) shownList.push_back(shown(entry));
    return shownList;
}

}  // namespace iplib
