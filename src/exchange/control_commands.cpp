/*
 * Parses and answers each line from the customer's software. processLine decodes the line's
 * escapes, takes the terminal number before the first comma, checks for the trailing ETX and picks
 * one handler by the first byte. Add uses TerminalChanges' check and add, and delete uses its
 * remove. Renumber edits the registry line directly, saves the terminal list and then moves the
 * registry's lookups. Any other line is dispatched to a terminal, and its number sets the shared
 * priority slot. Answers go out through post, which appends ETX.
 */
#include "exchange/control_commands.h"

#include "core/text.h"

namespace iplib {
namespace {

constexpr char STX = 2;
constexpr char ETX = ControlCommands::ETX;

// A received field shown in an answer or a log line: the bytes the terminal list cannot
// hold are written as "%N%", so that a refused line cannot break the line it is shown in.
std::string shownField(const std::string& field) {
    std::string shown;
    for (char byte : field) {
        // Bytes the terminal list can hold pass through, and so do "," and "="; any other byte
        // becomes "%N%" with N its unsigned value, e.g. "%200%".
        if (TerminalRules::fitsTerminalList(byte) || byte == ',' || byte == '=') shown += byte;
        else shown += "%" + std::to_string(static_cast<unsigned char>(byte)) + "%";
    }
    return shown;
}

int slotOfNumber(const TerminalRegistry& registry, std::int64_t number) {
    // Numbers outside 0..MaxTerminalNumber give NO_SLOT without asking the registry.
    return number >= 0 && number <= MaxTerminalNumber ? registry.slotOf(number) : NO_SLOT;
}

}  // namespace

ControlCommands::ControlCommands(TerminalRegistry& registry, TerminalListFile& terminalList, Dispatcher& dispatcher,
                                 TerminalChanges& changes, Operator& op, Logs& logs, const Clock& clock,
                                 int& prioritySlot)
    : registry_(registry), terminalList_(terminalList), dispatcher_(dispatcher), changes_(changes), operator_(op),
      logs_(logs), clock_(clock), prioritySlot_(prioritySlot) {}

void ControlCommands::post(const std::string& message) {
    // ETX is appended here, so callers pass the message without it; without a postStatus hook
    // nothing is sent.
    if (hooks_.postStatus) hooks_.postStatus(message + ETX);
}

void ControlCommands::logRefusal(const std::string& why, const std::string& line) {
    // ETX is stripped and the rest shown through shownField, so the refused line cannot break the
    // log line.
    logs_.error("CONTROL COMMAND REFUSED (" + why + "): " + shownField(text::removeByte(line, ETX)),
                NO_TERMINAL_INDEX);
}

void ControlCommands::processLine(const std::string& raw) {
    // An empty or one-byte line is ignored before the DDE check and before decoding.
    if (raw.size() <= 1) return;
    if (hooks_.ddeCommandItemBlocks && hooks_.ddeCommandItemBlocks()) return;
    // Decoding comes before the ETX check, so an ETX sent as "%3%" also counts as the terminator.
    const std::string line = text::decodeEscapes(raw);

    // The number the answers to a terminal command carry ("*" reads as 0000).
    std::string number;
    // The comma must not be the first byte. Example: "*,X" reads as 0 and gives "0000", and "12,X"
    // gives "0012".
    if (const auto comma = line.find(','); comma != std::string::npos && comma >= 1)
        number = text::fourDigits(text::numericValue(line.substr(0, comma)));

    if (line.empty() || line.back() != ETX) return;

    switch (line.front()) {
        case 'A': add(line); break;
        case 'D': remove(line); break;
        case 'R': renumber(line); break;
        case '?': list(); break;
        case '#': post("0000,08-#OK " + clock_.now().hhmmss()); break;
        case 'Q':
            // The line is logged with its control bytes escaped, so the ETX shows as "%3%".
            logs_.error("LIBRARY STOPPED BY THE CONTROL COMMAND Q: " + text::encodeEscapes(line), NO_TERMINAL_INDEX);
            if (hooks_.endProcess) hooks_.endProcess();
            break;
        case '-':
            operator_.setVisible(Window::Bells, false);
            operator_.setVisible(Window::LinkFiles, false);
            operator_.setMinimised(true);
            break;
        case '+': operator_.setMinimised(false); break;
        case '<':
            operator_.setVisible(Window::Bells, false);
            operator_.setVisible(Window::LinkFiles, false);
            operator_.setVisible(Window::Main, false);
            break;
        case '>': operator_.setVisible(Window::Main, true); break;
        default: terminalCommand(line, number); break;
    }
}

void ControlCommands::add(const std::string& line) {
    const std::string fields = text::removeByte(line, ETX);
    TerminalFields candidate;
    candidate.number = text::getField(fields, ",", 2);
    candidate.address = text::getField(fields, ",", 3);
    candidate.port = text::getField(fields, ",", 4);
    candidate.zone = text::getField(fields, ",", 5);
    // Only the type is trimmed; the other fields reach the check as received, blanks included.
    candidate.type = text::trim(text::getField(fields, ",", 6));
    // Each answer echoes the fields through shownField, so a refused byte reaches the customer's
    // software as "%N%".
    auto answer = [&](const std::string& number, const std::string& result) {
        post("0000,10-ADD," + shownField(number) + "," + shownField(candidate.address) + "," +
             shownField(candidate.port) + "," + shownField(candidate.zone) + "," + shownField(candidate.type) + "," +
             result);
    };

    // The editor's checks and steps, quiet: the answer tells the customer's software.
    const TerminalChanges::Verdict verdict = changes_.check(candidate, NO_SLOT, internetCloud());
    // NO_SLOT is passed as the slot argument of the check.
    switch (verdict.refusal) {
        case TerminalChanges::Refusal::UnfitField:
            logRefusal("unfit " + verdict.unfitField, line);
            return answer(candidate.number, "04-TYPE_ERROR");
        case TerminalChanges::Refusal::UnknownType:
            logRefusal("terminal type", line);
            return answer(candidate.number, "04-TYPE_ERROR");
        case TerminalChanges::Refusal::Duplicate:
            logRefusal("duplicate", line);
            return answer(candidate.number, "02-EXIST");
        case TerminalChanges::Refusal::InvalidNumber: return logRefusal("terminal number", line);
        case TerminalChanges::Refusal::None: break;
    }
    TerminalFields accepted = candidate;
    // The number stored and answered is the one the check returns, not the text received.
    accepted.number = verdict.number;
    changes_.add(accepted);
    answer(verdict.number, "01-OK");
}

void ControlCommands::remove(const std::string& line) {
    // The requested text is echoed as received, not in four-digit form: "D,7" is answered
    // "0000,11-DEL,7,...".
    const std::string requested = text::getField(text::removeByte(line, ETX), ",", 2);
    const int slot = slotOfNumber(registry_, text::numericValue(requested));
    // The number must map to a slot, and that slot must hold a terminal, or the answer is "03-NOT
    // EXIST".
    if (slot == NO_SLOT || !registry_.hasSlot(slot)) {
        post("0000,11-DEL," + requested + ",03-NOT EXIST");
        return;
    }
    changes_.remove(slot);
    post("0000,11-DEL," + requested + ",01-OK");
}

void ControlCommands::renumber(const std::string& line) {
    const std::string fields = text::removeByte(line, ETX);
    const std::int64_t oldNumber = text::numericValue(text::getField(fields, ",", 2));
    const std::int64_t newNumber = text::numericValue(text::getField(fields, ",", 3));
    // Both numbers are answered in four-digit form whatever their spelling: "R,7,12" answers with
    // "0007" and "0012".
    const std::string oldText = text::fourDigits(oldNumber);
    const std::string newText = text::fourDigits(newNumber);
    const std::string head = "0000,07-RENAME," + oldText + "," + newText + ",";

    const int slot = slotOfNumber(registry_, oldNumber);
    if (slot == NO_SLOT || !registry_.hasSlot(slot)) {
        post(head + "03-" + oldText + " NOT EXIST");
        return;
    }
    // Every other slot's field 1 is compared by numeric value, so "12" and "0012" count as the
    // same number. The slot being renamed is skipped, so renaming a terminal to its own number
    // passes this check.
    for (std::size_t s = 0; s < registry_.count(); ++s) {
        if (static_cast<int>(s) != slot && text::numericValue(registry_.field(static_cast<int>(s), 1)) == newNumber) {
            post(head + "02-" + newText + " EXIST");
            return;
        }
    }
    // A number the add command would refuse cannot be given by a renumber either: the
    // registry could not find the terminal under it. No terminal can exist under such a
    // number, so the answer says so.
    if (!TerminalRules::validNumber(newText, internetCloud())) {
        logRefusal("terminal number", line);
        post(head + "03-" + newText + " NOT EXIST");
        return;
    }
    // The line is rebuilt with the new number in field 1, fields 2, 5 and 6 kept, and fixed texts
    // in fields 3 and 4.
    registry_.setLine(slot, newText + "," + registry_.field(slot, 2) + ",1024,=RENAME OK !," +
                                registry_.field(slot, 5) + "," + registry_.field(slot, 6));
    // The file is saved with the new line before the registry's lookups move from the old number
    // to the new one.
    terminalList_.save();
    registry_.setLookups(slot, oldNumber, newNumber);
    post(head + "01-OK");
}

void ControlCommands::list() {
    std::string states;
    for (std::size_t s = 0; s < registry_.count(); ++s) {
        const int slot = static_cast<int>(s);
        // Registry slots come first, then mobile and bridge entries; each pair ends with a comma,
        // the last one included.
        states += registry_.field(slot, 1) + (registry_.state(slot).link.state == LinkState::Connected ? "=1," : "=0,");
    }
    auto addEntries = [&](const std::vector<std::string>& entries, const char* connectedMark) {
        // An entry counts as connected when its mark appears anywhere in it.
        for (const auto& entry : entries)
            states += text::getField(entry, ",", 1) + (text::contains(entry, connectedMark) ? "=1," : "=0,");
    };
    if (hooks_.mobileEntries) addEntries(hooks_.mobileEntries(), "CONNECTED");
    if (hooks_.bridgeEntries) addEntries(hooks_.bridgeEntries(), "OK");
    post("0000,06-" + states);
}

void ControlCommands::terminalCommand(const std::string& received, const std::string& number) {
    // The delays hook is told before any macro handling or sending.
    if (hooks_.delaysCommandReceived) hooks_.delaysCommandReceived(number);

    std::string line = received;
    if (text::contains(line, "MACRO:")) {
        // The whole line is upper-cased, so the command sent on below is upper case too.
        line = text::toUpper(text::trim(line));
        line = text::replaceAll(line, "MACRO:", "");
        // Example: "0012,MACRO:start" + ETX gives sendMacro("0012", "START"), and "0012,START" is
        // then dispatched.
        line = text::removeByte(text::removeByte(line, ETX), STX);
        // Blanks before the ETX survive the trim; no macro file name ends with one.
        if (hooks_.sendMacro)
            hooks_.sendMacro(text::trim(text::getField(line, ",", 1)), text::trim(text::getField(line, ",", 2)));
        // What is left (number, macro name) is still sent on as a command: the customer's
        // software reads the usual answers for an unknown or disconnected terminal.
    }

    // Screen commands (bytes 200 and 186) go out twice unless the site's start option
    // says its terminals take them once; only the second result is answered.
    if (!pasDouble_ && (line.find(static_cast<char>(200)) != std::string::npos ||
                        line.find(static_cast<char>(186)) != std::string::npos)) {
        std::string first = line;
        // The first send uses a copy, and only the second dispatch's result is kept.
        dispatcher_.dispatch(first);
    }
    const int result = dispatcher_.dispatch(line);

    // The priority slot is set after sending, whatever the result; an out-of-range number sets it
    // to NO_SLOT.
    prioritySlot_ = number.empty() ? NO_SLOT : slotOfNumber(registry_, text::numericValue(number));

    // Queued gets no answer; NotFound gets "05-NOT_FOUND", and any other result gets the error
    // text.
    if (result == Dispatcher::Queued) return;
    if (result == Dispatcher::NotFound) post(number + ",05-NOT_FOUND");
    else post(number + ",03-ERR[9999]:SEND COMM TO ERR QBX [VESKAL_MSG]");
}

}  // namespace iplib
