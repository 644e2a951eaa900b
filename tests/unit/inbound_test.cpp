/*
 * Tests InboundHandling, which turns a packet line received from a terminal into the line to write
 * plus a route for it. It also runs the reactions tied to a terminal's last packet. InboundHarness
 * adds the folders the handler needs, registers terminal 12 and collects the answers queued for
 * it. transform is exercised with the Amano reformat, the replace list and sensor monitor, the
 * Nethris punch checks and malformed input. onLastPacket is checked for the order of its reactions
 * and for the pause-key condition.
 */
#include "exchange/inbound.h"

#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

using namespace iplib::testing;

// A packet from terminal 0012 dated 26 September 2012, 14:30:00, with the given values
// after the prompt number and a checksum.
std::string packet(const std::string& values, const std::string& kind = "9M") {
    // The date goes in as 092612, month first; the Amano and Nethris outputs below reorder it.
    return "0012," + std::string(1, STX) + kind + "092612" + "143000" + "12" + "01," + values + ",XY" + ETX;
}

struct InboundHarness : ExchangeHarness {
    // The paths are built from the harness root, so importPath lies inside the temporary folder.
    DrivePaths paths{root.path()};
    PayrollPunchSettings payroll;
    InboundHandling inbound{registry, dispatcher, paths, clock, payroll};
    // addTerminal returns the slot used for terminal 12, and the reactions test shows that this
    // slot is 0.
    int twelve = addTerminal(12, true);

    InboundHarness() {
        // The outer folder is created first because createFolder makes only one level per call.
        files.createFolder(root.path() + "VESKAL.CFG");
        files.createFolder(root.path() + "VESKAL.CFG/TCP_LIB_IP");
    }
    // The answers sent to terminal 12, as command texts.
    std::vector<std::string> answers() {
        std::vector<std::string> texts;
        // Field 2 of each queued entry, split at SEP, is the command text that the answer lists
        // are compared with.
        for (const auto& entry : queue(twelve)) texts.push_back(text::getField(entry, std::string(1, SEP), 2));
        return texts;
    }
    std::string imported() {
        const std::string content = readFile(inbound.importPath());
        // readFile reports a missing file as "<missing>". Mapping that to empty lets a missing
        // import file compare equal to an empty one.
        return content == "<missing>" ? std::string() : content;
    }
};

TEST(InboundAmano, ReformatsThePacketWithoutSeparators) {
    struct Case { std::string line; std::string expected; };
    // The Amano form keeps the terminal number's last two digits, then the card, then "20", year,
    // month, day and time; "0007" becomes "07". Lines too short for a date keep only the parts
    // that exist.
    const Case cases[] = {
        {packet("  4711,1"), "12" "004711" "20" "12" "09" "26" "143000"},
        {packet("4711,1"), "12" "4711" "2012" "0926" "143000"},
        {packet(" 47 ,1"), "12" "0047" "2012" "0926" "143000"},
        {"0007" + packet("4711,1").substr(4), "07" "4711" "2012" "0926" "143000"},
        // too short to hold a date: what exists is taken, nothing more
        {"0012,", "12" "20"},
        {"", "00" "20"},
    };
    for (const auto& c : cases) {
        InboundHarness h;
        h.inbound.setAmanoMtx10(true);
        std::string line = c.line;
        // Reformatting leaves the route at its default.
        EXPECT_EQ(h.inbound.transform(line), PacketRoute{});
        EXPECT_EQ(line, c.expected) << c.line;
    }
}

TEST(InboundTransform, RunsInOrderAndHandsSensorPacketsOn) {
    InboundHarness h;
    std::vector<std::string> replaced, sensed;
    // The first function stands for the replace list and appends "+R", so later steps show whether
    // they saw its output. The second stands for the sensor monitor and only records.
    h.inbound.setTransforms({[&](std::string& line) {
                                 replaced.push_back(line);
                                 line += "+R";
                             },
                             [&](const std::string& line) { sensed.push_back(line); }});

    // without options the line only meets the replace list
    std::string line = packet("4711,1", "9N");
    EXPECT_EQ(h.inbound.transform(line), PacketRoute{});
    EXPECT_EQ(line, packet("4711,1", "9N") + "+R");
    EXPECT_TRUE(sensed.empty());

    // the replace list sees the Amano form; the sensor monitor sees the replaced line
    h.inbound.setAmanoMtx10(true);
    h.inbound.setSensorWindow(true);
    line = packet("4711,1", "9N");
    EXPECT_EQ(h.inbound.transform(line), PacketRoute{});
    EXPECT_EQ(replaced.back(), "12" "4711" "2012" "0926" "143000");
    EXPECT_TRUE(sensed.empty());  // the Amano form has no kind letter any more

    h.inbound.setAmanoMtx10(false);
    // Only kind "9N" reaches the sensor monitor; "9M" and the swapped "N9" do not, yet each is
    // still routed as usual.
    for (const std::string kind : {"9N", "9M", "N9"}) {
        sensed.clear();
        line = packet("4711,1", kind);
        EXPECT_EQ(h.inbound.transform(line), PacketRoute{});  // a sensor packet is still written
        EXPECT_EQ(sensed.size(), kind == "9N" ? 1u : 0u) << kind;
    }
}

const std::string W = "\xC7" "49";
const std::string Sig = "\xB3\x07";
const std::string Err = "\xB3\xB3\xB3\x07\x07\x07";

// One Nethris case holds the payroll lists and the three action switches it starts from, the
// packet values, the answers expected in order, and the import line, which is empty when the punch
// must be refused.
struct NethrisCase {
    const char* name;
    std::vector<std::string> cards, employees;
    bool work, meal, pause;
    std::string values;  // card, code
    std::vector<std::string> answers;
    std::string imported;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const NethrisCase& c, std::ostream* os) { *os << c.name; }

class InboundNethris : public ::testing::TestWithParam<NethrisCase> {};

TEST_P(InboundNethris, ChecksAnswersAndImportsThePunch) {
    const NethrisCase& c = GetParam();
    InboundHarness h;
    h.payroll.employeeCards = c.cards;
    h.payroll.employees = c.employees;
    h.payroll.workActions = c.work;
    h.payroll.mealActions = c.meal;
    h.payroll.breakActions = c.pause;
    h.inbound.setNethris(true);
    std::string line = packet(c.values);
    // transform queues answers for terminal 12 and, when the punch is accepted, rewrites line in
    // place.
    const PacketRoute route = h.inbound.transform(line);
    EXPECT_EQ(h.answers(), c.answers);
    if (c.imported.empty()) {
        // A refused punch is routed nowhere, so nothing is written for it.
        EXPECT_EQ(route.to, PacketRoute::To::Nowhere);
    } else {
        EXPECT_EQ(route, (PacketRoute{PacketRoute::To::OwnFile, h.inbound.importPath()}));
        EXPECT_EQ(line, c.imported);
    }
    EXPECT_EQ(h.imported(), "") << "the packet writer writes the import line, as it writes packets";
}

// An accepted punch becomes day-month-year, time, code and the card in upper case, and " a123 " is
// trimmed to find "A123". The name answer is 31 characters wide: "Dupont Marie" plus 19 spaces,
// the long name cut to 31, or 31 spaces when no employee entry exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, InboundNethris,
    ::testing::Values(
        NethrisCase{"WorkCodeWhileOnlyWorkIsOn", {}, {}, true, false, false, "a123,1",
                    {W + " -= Punch Recu =- " + Sig}, "26-09-2012,14:30:00,1,A123"},
        NethrisCase{"MealCodeWhileMealIsOff", {}, {}, true, false, true, "A123,3",
                    {W + Sig, Err, W + " *SAISIE INVALIDE* "}, ""},
        NethrisCase{"MealCodeWhileOnlyMealIsOn", {}, {}, false, true, false, "A123,4",
                    {W + " -= Punch Recu =- " + Sig}, "26-09-2012,14:30:00,4,A123"},
        NethrisCase{"WorkCodeWhileWorkIsOff", {}, {}, false, true, true, "A123,2",
                    {W + Sig, Err, W + " *SAISIE INVALIDE* "}, ""},
        NethrisCase{"BreakCode", {}, {}, false, false, true, "A123,6", {W + " -= Punch Recu =- " + Sig},
                    "26-09-2012,14:30:00,6,A123"},
        NethrisCase{"UnknownCardSwitchesNotConsulted", {"B1"}, {"Jean,Tremblay"}, false, false, false, "A123,1",
                    {Err, W + " No Employe non valide !       "}, ""},
        NethrisCase{"KnownCardShowsTheName", {"X9", "A123"}, {"Jean,Tremblay", " Marie , Dupont "}, false, false,
                    false, " a123 ,5", {"\x07\xB3", W + "Dupont Marie" + std::string(19, ' ')},
                    "26-09-2012,14:30:00,5,A123"},
        NethrisCase{"LongNameIsCut", {"A123"}, {"Jean-Baptiste-Alexandre,De La Fontaine-Montmorency"}, true, true,
                    true, "A123,2", {"\x07\xB3", W + "De La Fontaine-Montmorency Jean"},
                    "26-09-2012,14:30:00,2,A123"},
        NethrisCase{"CardWithoutEmployeeEntry", {"A123"}, {}, true, true, true, "A123,2",
                    {"\x07\xB3", W + std::string(31, ' ')}, "26-09-2012,14:30:00,2,A123"},
        NethrisCase{"EmptyCode", {}, {}, true, true, true, "A123,",
                    {Err, W + " *SAISIE INVALIDE* ", W + " ** Punch Recu ** " + Sig}, ""},
        NethrisCase{"EmptyCard", {}, {}, true, true, true, ",1",
                    {W + " -= Punch Recu =- " + Sig, Err, W + " *SAISIE INVALIDE* "}, ""},
        NethrisCase{"LongCode", {}, {}, true, true, true, "A123, ab",
                    {W + " ** Punch Recu ** " + Sig}, "26-09-2012,14:30:00,7,A123,AB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InboundTransform, MalformedPacketsNeverCrash) {
    InboundHarness h;
    h.inbound.setAmanoMtx10(true);
    h.inbound.setSensorWindow(true);
    h.inbound.setNethris(true);
    // A null replace function must be skipped rather than called.
    h.inbound.setTransforms({nullptr, [](const std::string&) {}});
    for (const std::string& bad : {std::string(), std::string(","), std::string(",,,,"), std::string("\xFF\xFE\x02\x03"),
                                  std::string(5000, ','), std::string("0012,\x02" "9N")}) {
        std::string line = bad;
        // Each of these lines is refused and routed nowhere, even with every option switched on.
        EXPECT_EQ(h.inbound.transform(line).to, PacketRoute::To::Nowhere) << "refused: no import line";
    }
}

TEST(InboundReactions, RunInOrderOnTheDeliveredPacket) {
    InboundHarness h;
    std::vector<std::string> seen;
    InboundHandling::Reactions r;
    r.fingerprint = [&](int slot, const std::string& p) {
        seen.push_back("fingerprint " + p);
        // a reaction that delivers another packet to the same slot
        h.registry.state(slot).packets.last = "other";
    };
    r.pauseTerminal = [] { return std::int64_t{12}; };
    r.bellsPause = [&] { seen.push_back("pause"); };
    r.cardValidation = [&](int, const std::string& p) { seen.push_back("validation " + p); };
    r.testTools = [&](int slot, const std::string& p) { seen.push_back("test " + std::to_string(slot) + " " + p); };
    h.inbound.setReactions(r);

    const std::string p = packet("+");
    h.registry.state(h.twelve).packets.last = p;
    h.inbound.onLastPacket(h.twelve);
    // Every reaction sees the packet as it was when onLastPacket began, although fingerprint
    // replaced the slot's last packet with "other". Test tools get slot 0, the slot of terminal
    // 12.
    EXPECT_EQ(seen, (std::vector<std::string>{"fingerprint " + p, "pause", "validation " + p, "test 0 " + p}));
}

TEST(InboundReactions, BellsPauseKeyCondition) {
    struct Case { std::int64_t pauseTerminal; std::string packet; bool rings; };
    // The bell rings only when the pause terminal is 12, the packet comes from terminal 12, and
    // its values start with "+" alone or "+" followed by a comma. "0012,+" has no STX frame, so it
    // never rings.
    const Case cases[] = {
        {12, packet("+"), true},
        {12, packet("+,X"), true},
        {0, packet("+"), false},
        {13, packet("+"), false},
        {12, packet("-"), false},
        {12, packet("++"), false},
        {12, "0012,+", false},
        {12, "", false},
    };
    for (const auto& c : cases) {
        InboundHarness h;
        int rings = 0;
        InboundHandling::Reactions r;
        r.pauseTerminal = [&] { return c.pauseTerminal; };
        r.bellsPause = [&] { ++rings; };
        h.inbound.setReactions(r);
        h.registry.state(h.twelve).packets.last = c.packet;
        h.inbound.onLastPacket(h.twelve);
        EXPECT_EQ(rings, c.rings ? 1 : 0) << c.pauseTerminal << " " << c.packet;
    }
}

}  // namespace
}  // namespace iplib
