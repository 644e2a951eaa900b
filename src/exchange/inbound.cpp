/*
 * Prepares each packet line for the customer's software and runs the other subsystems' reactions
 * to a slot's newest packet. onLastPacket copies the slot's last packet once and hands that same
 * copy to each hook in turn. transform rewrites the line in place: the Amano form, then the
 * search-and-replace hook, then the sensor hand-off. With NETHRIS on, nethrisPunch then checks the
 * punch, answers the terminal through the dispatcher and decides the route. mid cuts the fixed
 * packet positions, and centuryOf supplies the year's first two digits, which the packet's YY
 * lacks.
 */
#include "exchange/inbound.h"

#include "core/text.h"

namespace iplib {
namespace {

// The answers write at display position 49 (byte 199 + "49"); bytes 179 and 7 are the
// terminal's signal codes, three of each being the error signal.
const std::string WriteLine = "\xC7" "49";
const std::string ErrorSignal = "\xB3\xB3\xB3\x07\x07\x07";
const std::string Signal = "\xB3\x07";
constexpr std::size_t NameWidth = 31;

// Characters from a 1-based position, as many as there are.
std::string mid(const std::string& text, std::size_t position, std::size_t length) {
    // Position 0 or past the end gives an empty string, and substr clips the length, so
    // mid("ABCDE", 4, 6) gives "DE".
    if (position < 1 || position > text.size()) return {};
    return text.substr(position - 1, length);
}

// The first two of the year's four digits, so 2024 gives "20".
std::string centuryOf(const DateTime& now) { return text::fourDigits(now.year).substr(0, 2); }

}  // namespace

InboundHandling::InboundHandling(TerminalRegistry& registry, Dispatcher& dispatcher, const DrivePaths& paths,
                                 const Clock& clock, const PayrollPunchSettings& payroll)
    : registry_(registry), dispatcher_(dispatcher), paths_(paths), clock_(clock), payroll_(payroll) {}

void InboundHandling::onLastPacket(int slot) {
    // A reaction may dispatch commands that fabricate packets for this same slot; every
    // reaction still sees the packet that started the chain.
    const std::string packet = registry_.state(slot).packets.last;

    if (reactions_.fingerprint) reactions_.fingerprint(slot, packet);

    if (reactions_.bellsPause && reactions_.pauseTerminal) {
        const std::int64_t pauseTerminal = reactions_.pauseTerminal();
        // Skipping 9 bytes drops the line's first comma, so field 2 of the rest is field 3 of the
        // whole line. A line of 9 bytes or fewer keys nothing and never pauses.
        const std::string keyed = packet.size() > 9 ? text::getField(packet.substr(9), ",", 2) : std::string();
        if (pauseTerminal > 0 && keyed == "+" && text::numericValue(text::getField(packet, ",", 1)) == pauseTerminal)
            reactions_.bellsPause();
    }

    if (reactions_.cardValidation) reactions_.cardValidation(slot, packet);
    if (reactions_.testTools) reactions_.testTools(slot, packet);
}

PacketRoute InboundHandling::transform(std::string& line) {
    if (amano_) line = amanoForm(line);
    if (transforms_.searchReplace) transforms_.searchReplace(line);
    // The third character of field 2 comes after STX and the first kind character, so it is the
    // kind letter.
    if (sensorWindow_ && transforms_.sensorMonitor && mid(text::getField(line, ",", 2), 3, 1) == "N")
        transforms_.sensorMonitor(line);
    // Without NETHRIS the route stays default, as when LinkFiles has no transform at all.
    if (!nethris_) return {};
    auto punch = nethrisPunch(line);
    if (!punch) return {PacketRoute::To::Nowhere, {}};
    line = std::move(*punch);
    return {PacketRoute::To::OwnFile, importPath()};
}

std::string InboundHandling::amanoForm(const std::string& line) const {
    const std::string terminal = text::fourDigits(text::numericValue(text::getField(line, ",", 1)));
    // The badge keeps its width: every space trimmed off becomes a leading zero.
    const std::string badge = text::getField(line, ",", 3);
    std::size_t first = badge.find_first_not_of(' ');
    std::string trimmed;
    if (first != std::string::npos) trimmed = badge.substr(first, badge.find_last_not_of(' ') - first + 1);
    // Example: badge "  42 " (width 5) trims to "42" and becomes "00042"; an all-space badge
    // becomes all zeros.
    const std::string zeroFilled = std::string(badge.size() - trimmed.size(), '0') + trimmed;
    // Example: terminal 7 gives "0007", of which "07" is kept, then the badge, CC+YY (13-14), MM
    // (9-10), DD (11-12) and HHMMSS (15-20).
    return terminal.substr(terminal.size() - 2) + zeroFilled + centuryOf(clock_.now()) + mid(line, 13, 2) +
           mid(line, 9, 2) + mid(line, 11, 2) + mid(line, 15, 6);
}

std::optional<std::string> InboundHandling::nethrisPunch(const std::string& line) {
    const std::string number = text::toUpper(text::trim(text::getField(line, ",", 1)));
    const std::string card = text::toUpper(text::trim(text::getField(line, ",", 3)));
    std::string code = text::toUpper(text::getField(line, ",", 4));
    auto answer = [&](const std::string& shown) { dispatcher_.dispatch(number + "," + shown); };

    bool keep = true;
    // The card's index in the card list selects the employee entry at the same index.
    if (code.size() == 1 && !payroll_.employeeCards.empty()) {
        const auto& cards = payroll_.employeeCards;
        std::size_t i = 0;
        while (i < cards.size() && cards[i] != card) ++i;
        if (i == cards.size()) {
            answer(ErrorSignal);
            answer(WriteLine + " No Employe non valide !       ");
            keep = false;
        } else {
            answer("\x07\xB3");
            // A card with no matching employee entry still counts as valid and shows a blank name.
            const std::string employee = i < payroll_.employees.size() ? payroll_.employees[i] : std::string();
            std::string name = text::trim(text::getField(employee, ",", 2)) + " " +
                               text::trim(text::getField(employee, ",", 1));
            // Padded or cut to exactly 31 characters, so it always fills the same display width.
            name.resize(NameWidth, ' ');
            answer(WriteLine + name);
        }
    } else if (code.size() == 1) {
        std::string allowed;
        if (payroll_.workActions) allowed += "12";
        if (payroll_.mealActions) allowed += "34";
        if (payroll_.breakActions) allowed += "56";
        // A code outside the enabled pairs becomes a space, which the check below treats as empty
        // and refuses.
        if (allowed.find(code[0]) != std::string::npos) {
            answer(WriteLine + " -= Punch Recu =- " + Signal);
        } else {
            code = " ";
            answer(WriteLine + Signal);
        }
    }

    // A refused punch still builds its line below, but is returned as nothing.
    if (text::trim(code).empty() || card.empty()) {
        answer(ErrorSignal);
        answer(WriteLine + " *SAISIE INVALIDE* ");
        keep = false;
    }

    // Example: 031524 at 081530 gives "24-03-2024,08:15:30" when the year starts with "20".
    std::string punch = mid(line, 11, 2) + "-" + mid(line, 9, 2) + "-" + centuryOf(clock_.now()) + mid(line, 13, 2) +
                        "," + mid(line, 15, 2) + ":" + mid(line, 17, 2) + ":" + mid(line, 19, 2);
    if (code.size() == 1) {
        punch += "," + text::trim(code) + "," + card;
    } else {
        // A code longer than one character is written as activity 7, with the code itself added
        // after the card.
        punch += ",7," + card + "," + text::trim(code);
        answer(WriteLine + " ** Punch Recu ** " + Signal);
    }

    if (!keep) return std::nullopt;
    return punch;
}

}  // namespace iplib
