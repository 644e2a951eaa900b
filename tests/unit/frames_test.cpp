/*
 * Checks the byte-level frame helpers of the terminal link: the checksum, command framing, fixed
 * frames, checksum acceptance, locating a frame in received bytes, and the address rewrite.
 * Expected values are written out in full, so any change in output shows up as a byte difference.
 */
#include "terminal_link/frames.h"

#include <gtest/gtest.h>

using namespace iplib;

TEST(Frames, ChecksumIsTheByteSumInTwoUpperCaseHexDigits) {
    // 0x02 plus 0x41 is 0x43, written as "43".
    EXPECT_EQ(frames::checksum("\x02" "A"), "43");
    // Five 0x01 bytes, two '0' (0x30) and 'T' (0x54) add up to 0xB9.
    EXPECT_EQ(frames::checksum(frames::Poll), "B9");
    EXPECT_EQ(frames::checksum(std::string(2, '\xFF')), "FE");  // 0x1FE keeps its last two digits
    // A sum below 0x10 keeps its leading zero.
    EXPECT_EQ(frames::checksum(std::string(1, '\x07')), "07");
}

TEST(Frames, CommandFrameReplacesOnlyTheFirstBracketByTheNumberWithoutZeros) {
    // Only the first '[' becomes 12; the second stays. The checksum covers STX and the body, and
    // ETX is appended after it.
    const std::string frame = frames::commandFrame("MSG[,X[", 12);
    const std::string body = "\x02MSG12,X[";
    EXPECT_EQ(frame, body + frames::checksum(body) + "\x03");
    // Without a '[', no number is inserted: the frame is STX, the body, checksum 43 and ETX.
    EXPECT_EQ(frames::commandFrame("A", 7), "\x02" "A43\x03");
}

TEST(Frames, FixedFramesAreByteExact) {
    EXPECT_EQ(frames::Poll, std::string("\x01\x01\x01\x01\x01" "00T", 8));
    EXPECT_EQ(frames::keepAlive(false), std::string("\xFE", 1));
    EXPECT_EQ(frames::keepAlive(true), std::string("\xFE\xF8\x08\x02\x04\x03", 6));
    EXPECT_EQ(frames::BootInit, std::string("\x01\xFF\xFF" "A\xFA", 5));
}

TEST(Frames, ChecksumAcceptance) {
    const std::string good = "\x02" "A43\x03";
    EXPECT_TRUE(frames::checksumAccepted(good));
    EXPECT_TRUE(frames::checksumAccepted("\x02" "A??\x03"));
    EXPECT_FALSE(frames::checksumAccepted("\x02" "A44\x03"));
    // A frame too short to hold a checksum is refused.
    EXPECT_FALSE(frames::checksumAccepted("\x02\x03"));
}

TEST(Frames, FindFrameTakesTheFirstStxAndTheFirstEtxAfterIt) {
    // An ETX with no STX before it, or an STX with no ETX after it, gives no frame.
    EXPECT_FALSE(frames::findFrame("abc\x03"));
    EXPECT_FALSE(frames::findFrame("\x03\x02" "ab"));
    const auto span = frames::findFrame("x\x03y\x02" "ab\x03\x02" "c\x03");
    ASSERT_TRUE(span);
    // The stray ETX at index 1 is skipped. The frame runs from the STX at 3 to the ETX at 6, and
    // end is one past it.
    EXPECT_EQ(span->start, 3u);
    EXPECT_EQ(span->end, 7u);
    EXPECT_EQ(span->fragmentStart, 3u);
    // A start without its end before a whole frame: the frame begins at its own STX.
    const auto afterFragment = frames::findFrame("\x02" "1M12\x02" "ab\x03");
    ASSERT_TRUE(afterFragment);
    // The unfinished "1M12" from index 0 is reported as fragmentStart, while the whole frame
    // starts at the second STX, index 5.
    EXPECT_EQ(afterFragment->fragmentStart, 0u);
    EXPECT_EQ(afterFragment->start, 5u);
    EXPECT_EQ(afterFragment->end, 9u);
}

TEST(Frames, AddressRewriteDependsOnLengthAndType) {
    // positions 16-17 (1-based) hold the terminal's address "99"
    const std::string eighteen = std::string("\x02") + "1M120926143000" + "99" + "\x03";
    ASSERT_EQ(eighteen.size(), 18u);
    const std::string nineteenM = std::string("\x02") + "1M120926143000" + "99" + "X\x03";
    const std::string nineteenS = std::string("\x02") + "1S120926143000" + "99" + "X\x03";
    const std::string nineteenD = std::string("\x02") + "1D120926143000" + "99" + "X\x03";
    // Only a 19-byte frame of type M is rewritten; the 18-byte frame and types S and D come back
    // unchanged.
    EXPECT_EQ(frames::rewriteAddress(eighteen, "0012"), eighteen);
    EXPECT_EQ(frames::rewriteAddress(nineteenS, "0012"), nineteenS);
    EXPECT_EQ(frames::rewriteAddress(nineteenD, "0012"), nineteenD);
    // The last two digits of "0012" replace "99" at indices 15 and 16, and the length is kept.
    EXPECT_EQ(frames::rewriteAddress(nineteenM, "0012").substr(15, 2), "12");
    EXPECT_EQ(frames::rewriteAddress(nineteenM, "0012").size(), nineteenM.size());
}
