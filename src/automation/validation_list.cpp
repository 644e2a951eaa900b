/*
 * Answers card punches from a list file. load reads the file through a ListFileWatch and parses it
 * into a CardList, and install takes the list and its key settings. validate turns each packet
 * into terminal commands, and send hands them to the dispatcher. The first load that finds the
 * file sets on_, which gates validate and is never cleared. bridgeMode_, doorDelay_ and
 * punchLogOn_ change only through key lines. Outside bridge mode logPunch appends each decision to
 * the punch log, and it reports a failing log only when its state flips.
 */
#include "automation/validation_list.h"

#include "core/text.h"

namespace iplib {
namespace {

const std::string ShowAt40 = "\xC7" "40";
const std::string Signal = "\xB3";
const std::string Beep = "\x07";
const char StoreScreen = '\xBB';
const char ShowScreen = '\xC8';
const char ClearScreen = '\x0C';
const char RefusedOutput = '\xC4';
const char Etx = '\x03';
constexpr const char* ListName = "VALIDATION LIST";

struct Door {
    char output;
    const char* marker;
    const char* keySuffix;
};
const Door DoorOne{'\xDC', "><T1T", "-1"};
const Door DoorTwo{'\xDD', "><T2T", "-2"};

std::string twoDigits(int value) {
    const std::string digits = std::to_string(value);
    // 3 gives "03"; 120 stays "120", since nothing is cut.
    return digits.size() < 2 ? "0" + digits : digits;
}

// A field of a tab-separated log line: its own tabs and line ends would break the line.
std::string logField(std::string value) {
    for (char& c : value)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return value;
}

}  // namespace

CardValidation::CardValidation(FileSystem& files, const DrivePaths& paths, const Clock& clock, Logs& logs,
                               Dispatcher& dispatcher)
    : files_(files),
      paths_(paths),
      clock_(clock),
      logs_(logs),
      dispatcher_(dispatcher),
      watch_(files, clock, logs, ListName, Limits, ReloadPeriodMs) {}

void CardValidation::load() {
    if (folder_.empty()) return;  // before start-up chose the configuration folder
    const std::string file = path();
    // Unlike the packet list, a missing file does not stop the periodic loads: tick keeps trying
    // every period.
    if (!files_.exists(file)) return;
    on_ = true;
    shownPath_ = file;
    auto lines = watch_.readIfChanged(file);
    if (!lines) return;
    std::vector<std::string> refusals;
    CardList list = CardList::fromLines(*lines, &refusals);
    for (const auto& refusal : refusals) logs_.error(std::string(ListName) + ": " + refusal, NO_TERMINAL_INDEX);
    install(std::move(list));
}

void CardValidation::install(CardList list) {
    const auto& keys = list.keys();
    // A key line that is absent leaves the current setting as it is. punchLogOn_ can only be
    // switched on.
    if (keys.bridgeMode) bridgeMode_ = *keys.bridgeMode;
    if (keys.doorDelay) doorDelay_ = *keys.doorDelay;
    if (keys.punchLogOn) punchLogOn_ = true;
    const DateTime now = clock_.now();
    // The record count is taken from the incoming list before it is moved into list_.
    lastSync_ = "*Last sync: Date:" + now.ddmmyyyy() + " Time:" + now.hhmmss() +
                " Records:" + std::to_string(list.entries().size());
    list_ = std::move(list);
    // bridgeMode_ here already holds the value this list's key lines may have just set.
    if (list_.idlePrompt() && !bridgeMode_) broadcastIdlePrompt(*list_.idlePrompt());
}

void CardValidation::broadcastIdlePrompt(const std::string& idleText) {
    // The terminal field is "*", so the commands go to every terminal. The stored screen is sent
    // before the command that shows it.
    send(std::string("*,") + StoreScreen + "01" + ClearScreen + idleText + StoreScreen + "01,01,01,01,01,01,01");
    send(std::string("*,") + ShowScreen + "01" + Beep + Beep + Beep + Beep);
}

void CardValidation::synchronizeNow() {
    watch_.forgetStamp();
    load();
}

void CardValidation::tick() {
    // Each due period calls load, which reads again only when the stamp changed. Before the
    // configuration folder is set, load returns at once.
    if (watch_.periodDue()) load();
}

void CardValidation::validate(const std::string& packet) {
    if (!on_) return;
    const std::string terminal = packet.substr(0, 4);
    // A packet of nine characters or fewer gives an empty card.
    std::string card = packet.size() > 9 ? text::trim(text::getField(packet.substr(9), ",", 2)) : std::string();
    const std::string delay = twoDigits(doorDelay_);

    if (bridgeMode_) {
        const Door* door = &DoorOne;
        // The trailing "$" is removed before the lookup, so the list holds the card without it.
        if (!card.empty() && card.back() == '$') {
            card.pop_back();
            door = &DoorTwo;
        }
        const auto found = list_.find(card);
        // An unknown card, or one whose doors do not allow this key, gets no answer and no log
        // line.
        if (!found) return;
        const std::string key = text::fourDigits(text::numericValue(terminal)) + door->keySuffix;
        if (doorsAllow(found->doors, key))
            send(terminal + "," + door->output + delay + Etx + door->marker + delay);
        return;
    }

    if (const auto found = list_.find(card)) {
        // The card number is put in first, so the name's placeholder is still found afterwards.
        const std::string message = text::replaceAll(
            text::replaceAll(found->acceptedMessage, "$CARDNUMBER$", card), "$USRNAME$", found->name);
        send(terminal + "," + ShowAt40 + message + Signal + Beep);
        send(terminal + "," + DoorOne.output + delay + Etx);
        logPunch(card, found->name, true);
    } else {
        const std::string message = text::replaceAll(list_.refusedMessage(), "$CARDNUMBER$", card);
        send(terminal + "," + ShowAt40 + message + Signal + Beep + Beep + Beep);
        send(terminal + "," + RefusedOutput + Etx);
        logPunch(card, "", false);
    }
}

void CardValidation::send(const std::string& line) {
    // A full queue is reported by the dispatcher itself; a terminal that went down or is
    // unknown is said here, as the holder at the door sees nothing.
    const int result = dispatcher_.dispatch(line);
    // Other results are not logged here.
    if (result == Dispatcher::NotConnected || result == Dispatcher::NotFound)
        logs_.error(std::string(ListName) + ": answer not sent, terminal " + line.substr(0, line.find(',')) +
                        (result == Dispatcher::NotFound ? " unknown: " : " not connected: ") + line,
                    NO_TERMINAL_INDEX);
}

void CardValidation::logPunch(const std::string& card, const std::string& name, bool accepted) {
    if (!punchLogOn_) return;
    const DateTime now = clock_.now();
    const std::string date = text::fourDigits(now.year) + "-" + twoDigits(now.month) + "-" + twoDigits(now.day);
    // The fields are tab-separated and the line ends with CRLF, which is why logField turns tabs
    // and line ends inside the card or name into spaces.
    const std::string line = date + "\t" + now.hhmmss() + "\t" + logField(card) + "\t" + logField(name) + "\t" +
                             (accepted ? "Ok" : "NotFound") + "\r\n";
    const bool written = files_.append(punchLogPath(), line);
    // Said once when writing starts to fail and once when it works again, not at every punch.
    if (written == !punchLogFailing_) return;
    punchLogFailing_ = !written;
    logs_.error(written ? "PUNCH LOG: " + punchLogPath() + " written again"
                        : "PUNCH LOG: cannot write " + punchLogPath() + "; decisions are not logged",
                NO_TERMINAL_INDEX);
}

std::vector<std::string> CardValidation::shownList() const {
    // Before the first install the view gets an empty list.
    if (lastSync_.empty()) return {};
    std::vector<std::string> shown{lastSync_, "Fichier: " + path()};
    shown.insert(shown.end(), list_.entries().begin(), list_.entries().end());
    return shown;
}

}  // namespace iplib
