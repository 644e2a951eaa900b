// The card validation list as its file states it, and the lookup of a card in it. No
// file access: the lines come from the reader (validation_list.h).
//
// Lines of "VeskalLibVal.txt", in file order:
//   "'..."                                   a comment
//   contains "$DOOR_DELAY$" or "$MODE_BRIDGE_DELAY$"
//                                            door delay := second comma field (0 to 99 s)
//   contains "$MODE_BRIDGE_ON$" / "$MODE_BRIDGE_OFF$"
//                                            bridge mode on / off
//   contains "$LOG_FILE$_ON$"                punch log on
//   no comma                                 ignored
//   "*,idle text"                            the idle prompt ("[CR]" is CR LF); the last wins
//   "$MSG_FOUND$,text"                       message for an accepted card ($CARDNUMBER$, $USRNAME$)
//   "$MSG_NOTFOUND$,text"                    message for a refused card ($CARDNUMBER$)
//   "card,name,doors"                        a card record; doors (bridge mode), the rest of
//                                            the line: empty or "*" for all, or keys such as
//                                            0012-1, 0012-2 anywhere in it
// Key lines are matched anywhere in the line and are not kept; the idle prompt, messages
// and records are kept as entries (trimmed), in file order.
//
// The messages in force for a card are the last message entries before its record (the
// defaults when there are none); for an unknown card, the last ones of the whole list. A
// card is looked up by the first field of its record, trimmed, exactly; the first record
// of a card is the one that counts. The idle prompt and message entries are no cards, and
// a record with an empty card field matches nothing, so that neither a keyed "*" nor an
// empty value can ever open a door.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace iplib {

class CardList {
public:
    static constexpr const char* DefaultAcceptedMessage = "$USRNAME$";
    static constexpr const char* DefaultRefusedMessage = "$CARDNUMBER$ est un numero invalide !";

    // What the key lines of the file set; each is empty when no key line speaks of it.
    struct Keys {
        std::optional<int> doorDelay;
        std::optional<bool> bridgeMode;
        bool punchLogOn = false;
    };

    struct Card {
        std::string name;   // the record's second field, as written
        std::string doors;  // the rest of the record after its second comma
        std::string acceptedMessage;
    };

    // Reads the lines; refusals collects what was left out and why (for the error log).
    static CardList fromLines(const std::vector<std::string>& lines, std::vector<std::string>* refusals = nullptr);

    const std::vector<std::string>& entries() const { return entries_; }
    const Keys& keys() const { return keys_; }
    const std::optional<std::string>& idlePrompt() const { return idlePrompt_; }

    // The card's record, or nothing for an unknown card.
    std::optional<Card> find(const std::string& card) const;
    // The message shown for an unknown card.
    std::string refusedMessage() const;

private:
    struct Record {
        std::size_t entry;
        std::optional<std::size_t> acceptedMessage;  // entry of the message in force
    };
    std::string messageText(std::optional<std::size_t> entry, const char* fallback) const;

    std::vector<std::string> entries_;
    Keys keys_;
    std::optional<std::string> idlePrompt_;
    std::unordered_map<std::string, Record> byCard_;
    std::optional<std::size_t> lastAcceptedMessage_;
    std::optional<std::size_t> lastRefusedMessage_;
};

// Whether a record's doors let its card open the door with this key ("0012-2"): all
// doors when the doors are empty (commas and blanks aside) or start with "*".
bool doorsAllow(const std::string& doors, const std::string& doorKey);

}  // namespace iplib
