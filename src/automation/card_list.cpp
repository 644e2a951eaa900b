/*
 * Parses the validation list's lines in one pass into kept entries, key settings and a map from
 * card number to record, and answers card lookups from them. Each record stores the index of the
 * accepted-message entry in force when it was read, so find builds name, doors and message from
 * the stored entry text only when asked. Key lines are consumed and never become entries.
 */
#include "automation/card_list.h"

#include "core/text.h"

namespace iplib {
namespace {

constexpr const char* IdlePromptKey = "*";
constexpr const char* AcceptedMessageKey = "$MSG_FOUND$";
constexpr const char* RefusedMessageKey = "$MSG_NOTFOUND$";
constexpr int LongestDoorDelay = 99;  // the door command carries two digits

// The text after the first comma.
std::string afterFirstComma(const std::string& line) {
    const auto comma = line.find(',');
    // A line without a comma gives an empty text.
    return comma == std::string::npos ? std::string() : line.substr(comma + 1);
}

// 0 to 99 written with digits only (blanks around them allowed).
std::optional<int> doorDelayOf(const std::string& field) {
    const std::string digits = text::trim(field);
    // Three digits such as "100" are refused before conversion, as are signs and inner blanks.
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    const int seconds = static_cast<int>(text::numericValue(digits));
    return seconds <= LongestDoorDelay ? std::optional<int>(seconds) : std::nullopt;
}

}  // namespace

CardList CardList::fromLines(const std::vector<std::string>& lines, std::vector<std::string>* refusals) {
    CardList list;
    auto refuse = [&](std::string why) {
        if (refusals) refusals->push_back(std::move(why));
    };
    std::size_t cardlessRecords = 0;
    std::optional<std::size_t> acceptedMessage;

    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        // Only an apostrophe in the very first byte marks a comment; a blank before it does not.
        if (!line.empty() && line[0] == '\'') continue;

        bool keyLine = false;
        // One line may carry several keys; all are checked, and the line is consumed when any
        // matched.
        if (text::contains(line, "$DOOR_DELAY$") || text::contains(line, "$MODE_BRIDGE_DELAY$")) {
            keyLine = true;
            // A delay that is not 0 to 99 leaves any earlier valid delay in force.
            if (auto delay = doorDelayOf(text::getField(line, ",", 2))) list.keys_.doorDelay = delay;
            else refuse("door delay of line " + std::to_string(n + 1) + " is not 0 to 99 seconds: ignored");
        }
        if (text::contains(line, "$MODE_BRIDGE_ON$")) {
            keyLine = true;
            list.keys_.bridgeMode = true;
        }
        if (text::contains(line, "$MODE_BRIDGE_OFF$")) {
            keyLine = true;
            list.keys_.bridgeMode = false;
        }
        if (text::contains(line, "$LOG_FILE$_ON$")) {
            keyLine = true;
            list.keys_.punchLogOn = true;
        }
        // A line without a comma, such as a lone "*", is dropped.
        if (keyLine || line.find(',') == std::string::npos) continue;

        const std::size_t entry = list.entries_.size();
        list.entries_.push_back(text::trim(line));
        const std::string& kept = list.entries_.back();
        // The card field is trimmed, so " 123 ,Ann" is card "123".
        const std::string first = text::trim(text::getField(kept, ",", 1));
        if (first == IdlePromptKey) {
            // A later prompt line replaces an earlier one.
            list.idlePrompt_ = text::replaceAll(text::getField(kept, ",", 2), "[CR]", "\r\n");
        } else if (first == AcceptedMessageKey) {
            // Records read after this line point at this message, until another one follows.
            acceptedMessage = entry;
            list.lastAcceptedMessage_ = entry;
        } else if (first == RefusedMessageKey) {
            list.lastRefusedMessage_ = entry;
        } else if (first.empty()) {
            ++cardlessRecords;
        } else {
            // try_emplace keeps the first record of a card; later duplicates stay entries but are
            // never found.
            list.byCard_.try_emplace(first, Record{entry, acceptedMessage});
        }
    }
    if (cardlessRecords > 0)
        refuse(std::to_string(cardlessRecords) + " records without a card number: they match no card");
    return list;
}

std::optional<CardList::Card> CardList::find(const std::string& card) const {
    const auto it = byCard_.find(card);
    if (it == byCard_.end()) return std::nullopt;
    const std::string& entry = entries_[it->second.entry];
    Card found;
    found.name = text::getField(entry, ",", 2);
    const auto nameStart = entry.find(',');
    // Doors start after the second comma; "123,Ann" has none, leaving doors empty, which
    // doorsAllow reads as every door.
    const auto doorsStart = entry.find(',', nameStart + 1);
    if (doorsStart != std::string::npos) found.doors = entry.substr(doorsStart + 1);
    found.acceptedMessage = messageText(it->second.acceptedMessage, DefaultAcceptedMessage);
    return found;
}

std::string CardList::refusedMessage() const { return messageText(lastRefusedMessage_, DefaultRefusedMessage); }

std::string CardList::messageText(std::optional<std::size_t> entry, const char* fallback) const {
    // Everything after the first comma is the message, commas included.
    return entry ? afterFirstComma(entries_[*entry]) : std::string(fallback);
}

bool doorsAllow(const std::string& doors, const std::string& doorKey) {
    // A list exported with trailing commas ("*," or ",,") still means every door; keys
    // written after an empty first door field ("  ,0012-2") still restrict.
    if (text::trim(text::getField(doors, ",", 1)) == "*") return true;
    // ",, ," reduces to blanks and allows every door; "  ,0012-2" keeps "0012-2" and falls through
    // to the match below.
    if (text::trim(text::removeByte(doors, ',')).empty()) return true;
    // The key may stand anywhere in the doors: "0012-1 0012-2" allows "0012-2".
    return text::contains(doors, doorKey);
}

}  // namespace iplib
