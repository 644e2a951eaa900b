/*
 * Tests JournalLineBuffer and isJournalStream. JournalLineBuffer forwards text to another buffer
 * one whole line at a time, each line starting with a priority prefix. isJournalStream decides
 * whether a file descriptor is the one named by a "device:inode" string. The buffer tests write
 * through an ostream into an ostringstream and read back what reached it.
 */
#include "platform/journal_stream.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace iplib {
namespace {

TEST(JournalStream, EachWholeLineCarriesThePriorityOfItsTag) {
    std::ostringstream journal;
    JournalLineBuffer lines(*journal.rdbuf());
    std::ostream out(&lines);
    // [error] and [error-log] get <3>, [guard] and [message] get <4>, and other lines get <6>: the
    // syslog levels for error, warning and info.
    out << "[error] 10:00:00 :CONNECTION LOST\n"
        << "[error-log] 0001 10:00:00 127.0.0.2\tLINK ENDED\n"
        << "[guard] refused 10.0.0.1\n"
        << "[message] Error !: Maximum macros available is 30\n"
        << "IP library running; configuration folder /x/\n"
        << "[info] half a ";
    out.flush();
    // The unfinished line waits for its end, so no prefix lands in the middle of it.
    EXPECT_EQ(journal.str(),
              "<3>[error] 10:00:00 :CONNECTION LOST\n"
              "<3>[error-log] 0001 10:00:00 127.0.0.2\tLINK ENDED\n"
              "<4>[guard] refused 10.0.0.1\n"
              "<4>[message] Error !: Maximum macros available is 30\n"
              "<6>IP library running; configuration folder /x/\n");
    out << "line\n";
    // The held text goes out when its newline arrives, with the prefix at the front of the joined
    // line.
    EXPECT_TRUE(journal.str().ends_with("<6>[info] half a line\n"));
}

TEST(JournalStream, AnEndlessLineIsPassedOnInBoundedPieces) {
    std::ostringstream journal;
    JournalLineBuffer lines(*journal.rdbuf());
    std::ostream out(&lines);
    // Two pieces of MaxLineBytes are forced out, each with "<6>" and a newline, 4 extra bytes per
    // piece; the last 10 bytes have no end yet and stay held.
    out << std::string(JournalLineBuffer::MaxLineBytes * 2 + 10, 'x');
    out.flush();
    const std::string written = journal.str();
    EXPECT_EQ(written.size(), 2 * (JournalLineBuffer::MaxLineBytes + 4));
    EXPECT_TRUE(written.starts_with("<6>xxx"));
}

TEST(JournalStream, OnlyTheStreamNamedByDeviceAndInodeIsTheJournal) {
    testing::TempFolder folder;
    const int fd = ::open(folder.write("out.txt", "").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The expected name is built from the descriptor's own st_dev and st_ino in decimal.
    const std::string dev = std::to_string(st.st_dev);
    const std::string ino = std::to_string(st.st_ino);
    EXPECT_TRUE(isJournalStream((dev + ":" + ino).c_str(), fd));
    // A neighbouring inode, either half missing, trailing text, garbage and an empty string must
    // all be refused, as must a null name.
    for (const std::string other : {dev + ":" + std::to_string(st.st_ino + 1), ":" + ino, dev + ":", dev + ":" + ino + "x",
                                    std::string("garbage"), std::string()})
        EXPECT_FALSE(isJournalStream(other.c_str(), fd)) << other;
    EXPECT_FALSE(isJournalStream(nullptr, fd));
    ::close(fd);
}

}  // namespace
}  // namespace iplib
