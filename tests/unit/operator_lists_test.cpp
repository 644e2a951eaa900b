// The operator's list windows: the device list and the error view's sorts.
#include "network/operator_lists.h"

#include "unit/exchange_test_support.h"

#include <gtest/gtest.h>

namespace iplib {
namespace {

using Lines = std::vector<std::string>;

TEST(DeviceList, SortsByTheTwelveDigitAddressAndPadsTheAddressColumn) {
    const Lines terminals = {"0002,10.0.0.9,1024,=X,0,Ethernet", "0045,192.168.1.45,1024,=X,0,Ethernet",
                             "0003,9.0.0.10,1024,=X,0,Ethernet", "0007,255.255.255.255.1,1024,=X,0,Ethernet"};
    EXPECT_EQ(deviceList(terminals), (Lines{"9.0.0.10        = 0003", "10.0.0.9        = 0002",
                                            "192.168.1.45    = 0045", "255.255.255.255.1= 0007"}));
    EXPECT_TRUE(deviceList({}).empty());
}

TEST(DeviceList, TerminalsAtOneAddressKeepTheirSlotOrder) {
    // Both terminals share one address, and the sort keeps their input order.
    EXPECT_EQ(deviceList({"0009,127.0.0.2,1024,=X,0,Ethernet", "0001,127.0.0.2,1025,=X,0,Ethernet"}),
              (Lines{"127.0.0.2       = 0009", "127.0.0.2       = 0001"}));
}

TEST(ErrorView, SortsByTimeOrByTerminalNumberWithTheWholeLineBreakingTies) {
    // Each line starts with the terminal number and the time; whichever key is chosen, equal keys
    // fall back to comparing the whole line.
    const Lines lines = {"0012 10:00:05 127.0.0.2\tB\t", "0003 10:00:09 \tA\t", "0012 10:00:01 \tC\t",
                         "0003 10:00:05 \tD\t"};
    struct Case {
        ErrorViewOrder order;
        Lines sorted;
    };
    const Case cases[] = {
        {ErrorViewOrder::ByTime,
         {"0012 10:00:01 \tC\t", "0003 10:00:05 \tD\t", "0012 10:00:05 127.0.0.2\tB\t", "0003 10:00:09 \tA\t"}},
        {ErrorViewOrder::ByTerminalNumber,
         {"0003 10:00:05 \tD\t", "0003 10:00:09 \tA\t", "0012 10:00:01 \tC\t", "0012 10:00:05 127.0.0.2\tB\t"}},
    };
    for (const auto& c : cases) {
        Lines sorted = lines;
        std::sort(sorted.begin(), sorted.end(),
                  [&](const std::string& a, const std::string& b) { return errorLineBefore(c.order, a, b); });
        EXPECT_EQ(sorted, c.sorted);
    }
}

TEST(ErrorView, AKeyHoldingACommaLeavesTheLinesWhole) {
    // The key is the text before the first space, even when it holds a comma.
    const Lines lines = {"b,1 x", "a,2 y", "a 3"};
    Lines sorted = lines;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return errorLineBefore(ErrorViewOrder::ByTerminalNumber, a, b);
    });
    // Keys "a", "a,2" and "b,1": "a,2,a,2 y" < "a,a 3" < "b,1,b,1 x".
    EXPECT_EQ(sorted, (Lines{"a,2 y", "a 3", "b,1 x"}));
}

TEST(ErrorView, TheLogsErrorListIsSortedAndClearedInPlace) {
    testing::ExchangeHarness h;
    // An error without a terminal is listed under 9999; the second error, two seconds later, is
    // listed under 0001.
    h.logs.error("first", NO_TERMINAL_INDEX);
    h.clock.advanceMilliseconds(2000);
    h.addTerminal(1, true);
    h.logs.error("second", 0);
    // sortErrorView reorders the logs' own error list: 0001 comes first by number, and 10:00:00
    // first by time.
    sortErrorView(h.logs, ErrorViewOrder::ByTerminalNumber);
    ASSERT_EQ(h.logs.errorList().size(), 2u);
    EXPECT_TRUE(h.logs.errorList()[0].starts_with("0001 10:00:02")) << h.logs.errorList()[0];
    sortErrorView(h.logs, ErrorViewOrder::ByTime);
    EXPECT_TRUE(h.logs.errorList()[0].starts_with("9999 10:00:00")) << h.logs.errorList()[0];
    h.logs.clearErrorList();
    EXPECT_TRUE(h.logs.errorList().empty());
}

TEST(MessageList, KeepsTheNewestWithinItsBoundAndEmptiesOnRequest) {
    Operator op;
    // One message over the limit pushes out the oldest, M0.
    for (std::size_t i = 0; i <= Operator::MessageListLimit; ++i) op.addMessage("M" + std::to_string(i));
    ASSERT_EQ(op.messageList().size(), Operator::MessageListLimit);
    EXPECT_EQ(op.messageList().front(), "M1");
    op.clearMessageList();
    EXPECT_TRUE(op.messageList().empty());
}

}  // namespace
}  // namespace iplib
