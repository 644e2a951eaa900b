/*
 * Keeps the translation table as entries that hold both the typed texts, which are saved to disk,
 * and their decoded forms, which are used for matching. load and add build the entries through
 * entryOf. translate walks the entries in order over each command line and hands entries marked
 * for a fake packet to fakePacket, which builds a packet and passes it to the sink set by
 * setFakePacketSink; fakeDepth_ carries the nesting across calls made through that sink. add and
 * removeSelected rewrite both files through save, while the recorded lines and edit fields are
 * operator state fed by addToLastCommands, selectPair and selectRecordedLine.
 */
#include "exchange/translator.h"

#include "core/control_bytes.h"
#include "core/text.h"

#include <algorithm>

namespace iplib {
namespace {

// A replacement may not make a line longer than a command line of the command file.
constexpr std::size_t MaxLineBytes = 64 * 1024;
constexpr std::string_view FakePacketMark = "PAQ:";

// A text as the error log shows it: its control bytes escaped.
std::string shown(const std::string& text) { return text::encodeEscapes(text); }

}  // namespace

Translator::Translator(const TerminalRegistry& registry, Logs& logs, FileSystem& files, const Clock& clock)
    : registry_(registry), logs_(logs), files_(files), clock_(clock) {}

Translator::Entry Translator::entryOf(TranslationPair pair) {
    Entry e;
    e.search = text::decodeEscapes(pair.search);
    e.replacement = text::decodeEscapes(pair.replacement);
    // The mark is looked for in the typed replacement, while the packet's value is later cut from
    // the decoded one; a replacement shorter than the mark does not compare equal.
    e.fakesPacket = pair.replacement.compare(0, FakePacketMark.size(), FakePacketMark) == 0;
    e.typed = std::move(pair);
    return e;
}

// Copies of the typed pairs, in table order.
std::vector<TranslationPair> Translator::pairs() const {
    std::vector<TranslationPair> typed;
    typed.reserve(entries_.size());
    for (const auto& e : entries_) typed.push_back(e.typed);
    return typed;
}

// The table and selection are cleared first, so every early return leaves an empty table; a
// missing search file returns without any log line.
void Translator::load() {
    using namespace translation_table;
    entries_.clear();
    selected_.reset();
    const std::string searchPath = folder_ + SearchFile;
    const std::string replacementPath = folder_ + ReplacementFile;
    if (!files_.exists(searchPath)) return;
    for (const auto& path : {searchPath, replacementPath}) {
        const auto size = files_.size(path);
        // A size that cannot be read does not refuse the table; the read below decides.
        if (size && *size > MaxFileBytes) {
            logs_.error("TRANSLATOR TABLE REFUSED, FILE OF " + std::to_string(*size) + " BYTES: " + path,
                        NO_TERMINAL_INDEX);
            return;
        }
    }
    std::size_t searchPast = 0, replacementPast = 0;
    // Lines past MaxPairs are counted into searchPast and replacementPast, which fromLines turns
    // into the counts it reports.
    const auto searchLines = files_.readLines(searchPath, {MaxPairs, MaxTextBytes + 1, &searchPast});
    const auto replacementLines = files_.readLines(replacementPath, {MaxPairs, MaxTextBytes + 1, &replacementPast});
    if (!searchLines || !replacementLines) {
        // Names the replacement file only when the search file was read, so the search file is
        // named when both failed.
        logs_.error("TRANSLATOR TABLE NOT READ: " + (searchLines ? replacementPath : searchPath), NO_TERMINAL_INDEX);
        return;
    }
    ReadResult read = fromLines(*searchLines, *replacementLines, searchPast, replacementPast);
    for (auto& pair : read.pairs) entries_.push_back(entryOf(std::move(pair)));
    if (read.pairsPastLimit)
        logs_.error("TRANSLATOR: " + std::to_string(read.pairsPastLimit) + " PAIRS PAST THE " +
                        std::to_string(MaxPairs) + " FIRST NOT LOADED",
                    NO_TERMINAL_INDEX);
    if (read.unmatchedLines)
        logs_.error("TRANSLATOR: THE TWO TABLE FILES DIFFER IN LENGTH, " + std::to_string(read.unmatchedLines) +
                        " LINES WITHOUT A PARTNER NOT LOADED",
                    NO_TERMINAL_INDEX);
    if (read.tooLongPairs)
        logs_.error("TRANSLATOR: " + std::to_string(read.tooLongPairs) + " PAIRS WITH A TEXT OVER " +
                        std::to_string(MaxTextBytes) + " BYTES NOT LOADED",
                    NO_TERMINAL_INDEX);
}

// Each pair sees the line as the earlier pairs left it: with the pairs A to B and then B to C, an
// "A" ends as "C"; entries_.size() is read again on every pass.
void Translator::translate(std::string& line) {
    // By index: the reactions to a fake packet run inside this loop.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.search.empty() || line.find(e.search) == std::string::npos) continue;
        if (logs_.activityOn()) logs_.activity("REPLACE: [" + e.search + "] BY [" + e.replacement + "]");
        if (e.fakesPacket) {
            // A copy is passed so that the entry stays valid even if the reactions run by the sink
            // change the table; when no packet is made, the line keeps the changes of the earlier
            // pairs and the later pairs are skipped.
            if (!fakePacket(line, Entry(e))) return;
            continue;
        }
        std::string replaced = text::replaceAll(line, e.search, e.replacement);
        if (replaced.size() > MaxLineBytes) {
            // Pairs that feed each other could otherwise grow a line without end.
            logs_.error("TRANSLATOR: REPLACEMENT REFUSED, THE LINE WOULD PASS " + std::to_string(MaxLineBytes) +
                            " BYTES: [" + shown(e.typed.search) + "] IN " + shown(line.substr(0, 200)),
                        NO_TERMINAL_INDEX);
            // The line keeps what the earlier pairs made of it, and neither this pair nor any
            // later one is applied.
            return;
        }
        line = std::move(replaced);
    }
}

// Example: for terminal 45 and the typed replacement "PAQ:MS", digits is "0045", kind is "M" and
// value is "S", giving "0045," STX "9M" + date + time + "4501,S,FF" ETX.
bool Translator::fakePacket(const std::string& line, const Entry& entry) {
    const std::int64_t number = text::numericValue(text::getField(line, ",", 1));
    // A number below 0 or above MaxTerminalNumber is not looked up and counts as having no
    // terminal.
    const int slot = number >= 0 && number <= MaxTerminalNumber ? registry_.slotOf(number) : NO_SLOT;
    if (slot == NO_SLOT) {
        logs_.error("FAKE PAQ NOT MADE, NO TERMINAL FOR THE LINE: " + shown(line), NO_TERMINAL_INDEX);
        return false;
    }
    // fakeDepth_ counts sink calls still running; a sink that translates a line which fakes a
    // packet again nests one deeper, so with a limit of 4 the fifth nested packet is refused.
    if (fakeDepth_ >= MaxFakePacketDepth) {
        logs_.error("FAKE PAQ NOT MADE, THE TRANSLATOR LOOPS THROUGH ITS OWN PACKETS: " + shown(line), slot);
        return false;
    }
    const std::string digits = text::fourDigits(number);
    const DateTime now = clock_.now();
    const std::string kind = entry.typed.replacement.substr(FakePacketMark.size(), 1);
    // The value is cut from the decoded replacement after its first five characters, "PAQ:" and
    // the kind; a shorter replacement gives an empty value.
    const std::string value = entry.replacement.substr(std::min<std::size_t>(entry.replacement.size(), 5));
    const std::string packet = digits + "," + control_bytes::STX + "9" + kind + now.mmddyy() + now.hhmmssCompact() +
                               digits.substr(digits.size() - 2) + "01," + value + ",FF" + control_bytes::ETX;
    if (!fakePacketSink_) {
        logs_.error("FAKE PAQ DROPPED, NOWHERE TO DELIVER IT: " + shown(packet), slot);
        // Returns true, so the translation goes on as if the packet had been delivered.
        return true;
    }
    ++fakeDepth_;
    fakePacketSink_(slot, packet);
    --fakeDepth_;
    return true;
}

// Lines are kept and filtered in escaped form, so the byte checks look for the texts %177% and
// %189%. A full list is emptied at once rather than losing only its oldest line.
void Translator::addToLastCommands(const std::string& line) {
    if (!recording_) return;
    std::string encoded = text::encodeEscapes(line);
    if (text::contains(encoded, "%177%") || text::contains(encoded, "%189%")) return;
    if (recorded_.size() >= MaxRecordedLines) recorded_.clear();
    recorded_.push_back(std::move(encoded));
}

bool Translator::add(const std::string& search, const std::string& replacement) {
    using namespace translation_table;
    std::string why;
    // The checks stop at the first failure, so the log gives a single reason.
    if (search.empty()) why = "AN EMPTY SEARCH TEXT";
    else if (!storable(search) || !storable(replacement)) why = "A TEXT WITH A LINE END OR OVER " + std::to_string(MaxTextBytes) + " BYTES";
    else if (entries_.size() >= MaxPairs) why = "THE TABLE HOLDS " + std::to_string(MaxPairs) + " PAIRS";
    if (!why.empty()) {
        logs_.error("TRANSLATOR: PAIR NOT ADDED, " + why + ": [" + shown(search.substr(0, 200)) + "]", NO_TERMINAL_INDEX);
        return false;
    }
    // The entry is added before save, so a failed save keeps it in memory and only logs.
    entries_.push_back(entryOf({search, replacement}));
    save();
    return true;
}

void Translator::selectPair(std::size_t index) {
    // An index out of range leaves both the selection and the edit fields as they were.
    if (index >= entries_.size()) return;
    selected_ = index;
    edit_ = {entries_[index].typed.search, entries_[index].typed.replacement};
}

bool Translator::removeSelected() {
    if (!selected_ || *selected_ >= entries_.size()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*selected_));
    // The selection is dropped, so a second REMOVE returns false instead of removing the pair that
    // moved into its place.
    selected_.reset();
    save();
    return true;
}

void Translator::selectRecordedLine(std::size_t index) {
    // Out of range does nothing, and the replacement field is never touched.
    if (index < recorded_.size()) edit_.search = recorded_[index];
}

// Both files are written whole from entries_ with the typed texts, so the decoded forms never
// reach disk.
void Translator::save() {
    std::vector<std::string> searches, replacements;
    for (const auto& e : entries_) {
        searches.push_back(e.typed.search);
        replacements.push_back(e.typed.replacement);
    }
    // The replacements first: a crash between the two leaves a search file that is not
    // longer than before, so no search text meets a replacement that was not its own.
    const std::pair<std::string, const std::vector<std::string>*> files[] = {
        {folder_ + translation_table::ReplacementFile, &replacements},
        {folder_ + translation_table::SearchFile, &searches}};
    for (const auto& [path, lines] : files)
        if (!files_.writeAtomic(path, joinCrLf(*lines)))
            logs_.error("TRANSLATOR TABLE NOT SAVED: " + path, NO_TERMINAL_INDEX);
}

std::vector<std::string> Translator::helpLines() {
    return {"To search special ASCII character use this sequence:", "%ASCII%",
            "Example to search ASCII 7 character: %7%", "Example to fake a packet: Search MENU replace by PAQ:MS",
            "Example to fake a packet: Search MENU replace by PAQ:*12345"};
}

}  // namespace iplib
