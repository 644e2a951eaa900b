/*
 * Round-trips packet routes through spool lines. spoolLine folds a PacketRoute and a line into one
 * spool line, and routeOf splits it back, writing the line into its out argument. A line marked
 * with \x01 counts as routed only when what follows parses; otherwise routeOf returns the default
 * route and the line unchanged. sentRecord writes a count and a hex hash ended by CRLF, and
 * parseSentRecords keeps every line that still reads that way.
 */
#include "exchange/spool_lines.h"

#include <gtest/gtest.h>

using namespace iplib;
namespace lines = iplib::spool_lines;

TEST(SpoolLines, EveryRouteAndLineComesBackAsItWent) {
    struct Case {
        PacketRoute route;
        std::string line;
    };
    // Packet lines that begin with the mark, even one shaped like a routed line, must still come
    // back as packet lines, so spoolLine has to set them apart.
    const Case cases[] = {
        {{}, "0001,\x02" "1M120926143000\x03"},
        {{}, ""},
        {{}, "\x01"},                           // the mark alone
        {{}, "\x01" "12:/looks/like/a/route"},  // a packet that reads like a routed line
        {{PacketRoute::To::OwnFile, "/srv/a:b/Fichier_import_Veskal.txt"}, "09-12-2026,14:30:00,1,A123"},
        {{PacketRoute::To::OwnFile, "/x"}, ""},
        {{PacketRoute::To::OwnFile, "/x"}, "\x01" "3:abc"},
    };
    for (const auto& c : cases) {
        std::string back;
        EXPECT_EQ(lines::routeOf(lines::spoolLine(c.route, c.line), back), c.route) << c.line;
        EXPECT_EQ(back, c.line);
    }
}

TEST(SpoolLines, AMarkedLineThatDoesNotParseIsKeptAsAPacketLine) {
    for (const std::string bad : {"\x01", "\x01:x", "\x01" "0:x", "\x01" "99:short", "\x01" "5x", "\x01" "-1:x",
                                  "\x01" "99999999999999999999999:x"}) {
        std::string line;
        EXPECT_EQ(lines::routeOf(bad, line), PacketRoute{}) << bad;
        EXPECT_EQ(line, bad);
    }
}

TEST(SpoolLines, RecordsReadBackAndTornOnesAreLeftOut) {
    const lines::SentRecord a{12, 0xdeadbeef01234567ull};
    const lines::SentRecord b{0, lines::HashStart};
    std::string recordA = lines::sentRecord(a);
    EXPECT_EQ(recordA, "12 deadbeef01234567\r\n");
    recordA.resize(recordA.size() - 2);
    const std::vector<std::string> file = {recordA, "7 ab", "12 dead", "x 12", "12", "", "3 12g",
                                           lines::sentRecord(b).substr(0, lines::sentRecord(b).size() - 2)};
    EXPECT_EQ(lines::parseSentRecords(file),
              (std::vector<lines::SentRecord>{a, {7, 0xab}, {12, 0xdead}, b}));
}
