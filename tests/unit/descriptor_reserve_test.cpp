#include "platform/descriptor_reserve.h"

#include <gtest/gtest.h>

using iplib::DescriptorReserve;

namespace {

TEST(DescriptorReserve, NewLinksLeaveAQuarterOfTheLimitBetween16And96Descriptors) {
    struct Case {
        std::uint64_t limit;
        int descriptor;  // the new socket's
        bool allowed;
    };
    const Case cases[] = {
        {64, 46, true},       // 47 in use, 17 left of a reserve of 16
        {64, 47, true},       // 48 in use, 16 left
        {64, 48, false},      // 15 left
        {64, 63, false},      // the very last descriptor
        {256, 191, true},     // reserve 64
        {256, 192, false},
        {20000, 19903, true}, // reserve capped at 96
        {20000, 19904, false},
        {8, 0, false},        // a limit below the reserve leaves nothing for links
        {64, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescriptorReserve(c.limit).allowsLinkOn(c.descriptor), c.allowed)
            << "limit " << c.limit << ", descriptor " << c.descriptor;
}

TEST(DescriptorReserve, AnUnlimitedProcessKeepsEveryLink) {
    EXPECT_TRUE(DescriptorReserve(UINT64_MAX).allowsLinkOn(1 << 20));
}

}  // namespace
