/*
 * Turns the lines of the search-and-replace file into a map from search value to replacement, then
 * rewrites the third comma field of outgoing packet lines with it. PacketReplaceList ties a
 * ListFileWatch to the file: load rebuilds the pairs whole only when the watch hands back new
 * lines, and it logs what the pairs refused. tick repeats the load each period while reloading_
 * holds, and synchronizeNow forces one. apply does nothing until some pair is kept.
 */
#include "automation/packet_replace_list.h"

#include "core/text.h"

#include <algorithm>

namespace iplib {
namespace {

constexpr const char* ListName = "PACKET REPLACE LIST";

}  // namespace

PacketReplacePairs PacketReplacePairs::fromLines(const std::vector<std::string>& lines,
                                                 std::vector<std::string>* refusals) {
    PacketReplacePairs pairs;
    // Lines without a comma are counted rather than reported one by one, so a file full of them
    // adds a single line to the error log.
    std::size_t withoutComma = 0;
    for (const auto& line : lines) {
        std::string kept = text::toUpper(text::trim(line));
        if (kept.empty() || kept[0] == '\'') continue;
        // A lone value would blank every matching badge: a slip of the pen, not a pair.
        if (kept.find(',') == std::string::npos) {
            ++withoutComma;
            continue;
        }
        // try_emplace keeps the first pair for a repeated search value. kept_ still gets every
        // kept line, duplicates included, so the shown list matches the file.
        pairs.replacementOf_.try_emplace(text::getField(kept, ",", 1), text::getField(kept, ",", 2));
        pairs.kept_.push_back(std::move(kept));
    }
    if (withoutComma > 0 && refusals)
        refusals->push_back(std::to_string(withoutComma) + " lines without a comma name no replacement: left out");
    return pairs;
}

std::optional<std::string> PacketReplacePairs::apply(std::string& line) const {
    // Despite its name, this is the first comma. Only the text before it is used, as the prefix of
    // the log line.
    const auto second = line.find(',');
    if (second == std::string::npos) return std::nullopt;
    const auto start = line.find(',', second + 1);
    if (start == std::string::npos) return std::nullopt;  // no first value to replace
    // When there is no fourth field, find returns npos and the minimum makes the field run to the
    // end of the line. In "0001,X,ABC ,Z" start is 6 and end is 11, so width is 4 and the key is
    // "ABC".
    const auto end = std::min(line.find(',', start + 1), line.size());
    const std::size_t width = end - start - 1;
    const std::string key = text::toUpper(text::trim(std::string_view(line).substr(start + 1, width)));

    const auto pair = replacementOf_.find(key);
    if (pair == replacementOf_.end()) return std::nullopt;
    std::string value = pair->second;
    // With a pair ABC to "12", the value becomes "12  " so the packet keeps its length. A longer
    // replacement is not cut, and the line grows.
    if (value.size() < width) value.resize(width, ' ');
    line.replace(start + 1, width, value);
    return line.substr(0, second) + " REPLACE PAQ [" + key + "] BY [" + value + "] PAQ:" + line;
}

PacketReplaceList::PacketReplaceList(FileSystem& files, const Clock& clock, Logs& logs)
    : files_(files), clock_(clock), logs_(logs), watch_(files, clock, logs, ListName, Limits, ReloadPeriodMs) {}

void PacketReplaceList::load() {
    if (folder_.empty()) return;  // before start-up chose the configuration folder
    const std::string file = path();
    // A missing file also clears reloading_, so tick stops loading until synchronizeNow sets it
    // again. The pairs already loaded stay in use.
    if (!files_.exists(file)) {
        reloading_ = false;
        return;
    }
    shownPath_ = file;
    // Nothing comes back when the stamp is unchanged or the read was refused. The pairs and the
    // hint then stay as they were.
    auto lines = watch_.readIfChanged(file);
    if (!lines) return;
    const DateTime now = clock_.now();
    hint_ = now.hhmmss() + " " + now.ddmmyyyy();
    std::vector<std::string> refusals;
    pairs_ = PacketReplacePairs::fromLines(*lines, &refusals);
    for (const auto& refusal : refusals) logs_.error(std::string(ListName) + ": " + refusal, NO_TERMINAL_INDEX);
}

void PacketReplaceList::synchronizeNow() {
    // Forgetting the stamp first is what makes the following readIfChanged return the lines even
    // when the file did not change.
    watch_.forgetStamp();
    reloading_ = true;
    load();
}

void PacketReplaceList::tick() {
    // periodDue is consulted only while reloading_ holds.
    if (reloading_ && watch_.periodDue()) load();
}

void PacketReplaceList::apply(std::string& line) {
    if (pairs_.empty()) return;
    if (auto logged = pairs_.apply(line)) logs_.activity(*logged);
}

}  // namespace iplib
