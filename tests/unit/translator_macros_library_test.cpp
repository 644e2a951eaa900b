// The translator and the macros inside a whole library: terminals connect through
// scripted links and the customer's software writes FILE_COM.OK.
#include "support/library_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace iplib {
namespace {

using namespace iplib::testing;

// The single ETX frame byte, which ends each command in the FILE_COM.OK lines written below.
const std::string Etx(1, frames::ETX);
// Three terminals 0001 to 0003 on distinct loopback addresses. The tests below expect them in
// slots 0, 1 and 2 in this order.
const std::vector<std::string> ThreeTerminals = {"0001,127.0.0.2,1024,=X,0,Ethernet",
                                                 "0002,127.0.0.3,1024,=X,0,Ethernet",
                                                 "0003,127.0.0.4,1024,=X,0,Ethernet"};

// Copies the text of every command waiting in the slot's transmit queue, in queue order.
std::vector<std::string> queuedTexts(Library& library, int slot) {
    std::vector<std::string> texts;
    for (const auto& c : library.registry().state(slot).transmit.queue) texts.push_back(c.text);
    return texts;
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Init.MAC holds a first line and a title line, then blank lines, a line opening with an
// apostrophe, a line of spaces and an escape. The queued texts show that only HELLO and the
// decoded "\x07BEEP" are taken. After connecting, only slots 0 and 1 end with the macro. Terminal
// 0003 gets it later from a MACRO:init line in FILE_COM.OK.
TEST(LibraryMacros, ConnectMacrosReachTheirTerminalsAndACommandFileCallSendsOne) {
    LibraryFixture f;
    f.root.write("VESKAL.CFG/TCP_LIB_IP/Init.MAC",
                 "1,2\r\nStart screens\r\n\r\n\r\n\r\n' the welcome screen\r\n\r\nHELLO\r\n   \r\n%7%BEEP\r\n");
    f.startWith(ThreeTerminals);
    Library& lib = *f.library;
    auto first = f.connect("127.0.0.2");
    f.connect("127.0.0.3");
    f.connect("127.0.0.4");
    f.tick();  // connect macros leave from the tick

    const std::vector<std::string> macro = {"HELLO", "\x07" "BEEP"};
    for (int slot : {0, 1}) {
        const auto texts = queuedTexts(lib, slot);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()), macro) << "slot " << slot;
        EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
            return t.empty() || text::contains(t, "welcome") || text::trim(t).empty();
        }));
    }
    EXPECT_FALSE(holds(queuedTexts(lib, 2), "HELLO"));

    // With holdSeconds at zero, slot 0 sends while playTerminal answers its polls.
    lib.registry().state(0).transmit.holdSeconds = 0;
    const std::string received = f.playTerminal(*first, 0);
    // encodeEscapes makes the control bytes readable in a failure message.
    EXPECT_TRUE(text::contains(received, frames::commandFrame("\x07" "BEEP", 1))) << text::encodeEscapes(received);
    EXPECT_FALSE(text::contains(received, "welcome"));

    f.root.write("VESKAL.CFG/TCP_LIB_IP/FILE_COM.OK", "0003,MACRO:init" + Etx + "\r\n");
    f.tick();
    const auto third = queuedTexts(lib, 2);
    EXPECT_TRUE(holds(third, "HELLO"));
    EXPECT_TRUE(holds(third, "\x07" "BEEP"));
}

// The input file holds the search texts and the output file the replacements. ABC becomes XYZ and
// then QQQ, so pairs chain. MENU maps to PAQ:MS, which builds a fake packet that is written to
// FILE_PAQ.OK and kept as the slot's last packet, while the MENU line itself is still queued.
TEST(LibraryTranslator, PairsChainAndAPacketPairAnswersForTheTerminal) {
    LibraryFixture f;
    f.root.write("VESKAL.CFG/TCP_LIB_IP/SEARCH_AND_REPLACE_INPUT.CFG", "ABC\r\nXYZ\r\nMENU\r\n");
    f.root.write("VESKAL.CFG/TCP_LIB_IP/SEARCH_AND_REPLACE_OUTPUT.CFG", "XYZ\r\nQQQ\r\nPAQ:MS\r\n");
    f.startWith({ThreeTerminals[0]});
    f.connect("127.0.0.2");
    ASSERT_TRUE(f.library->translator().holdsPairs());
    f.library->logs().setAll(true);

    f.root.write("VESKAL.CFG/TCP_LIB_IP/FILE_COM.OK", "0001,ABC" + Etx + "\r\n0001,MENU" + Etx + "\r\n");
    f.run(5);
    const auto texts = queuedTexts(*f.library, 0);
    EXPECT_TRUE(holds(texts, "QQQ"));
    EXPECT_TRUE(holds(texts, "MENU"));
    EXPECT_FALSE(holds(texts, "ABC"));
    EXPECT_EQ(f.readConfig("FILE_PAQ.OK"),
              "0001," + std::string(1, frames::STX) + "9M" + "120926" + "100000" + "01" + "01,S,FF" + Etx + "\r\n");
    EXPECT_EQ(f.library->registry().state(0).packets.last, "0001,\x02" "9M12092610000001" "01,S,FF" + Etx);

    // The activity log is read up to 1 MiB. A failed read gives empty text, which then fails the
    // checks below.
    const std::string log = f.files.readAll(f.library->logs().activityPath(), 1 << 20).value_or("");
    EXPECT_TRUE(text::contains(log, "Search[ABC] Replace by[XYZ]\r\nSearch[XYZ] Replace by[QQQ]\r\n")) << log;
    EXPECT_TRUE(text::contains(log, "FAKE PAQ:0001,%2%9M"));
}

}  // namespace
}  // namespace iplib
