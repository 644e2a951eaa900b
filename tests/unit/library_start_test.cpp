/*
 * Start-up and running checks on a whole Library driven by LibraryFixture's fake clock, file
 * system and network. They cover the start pause and clock reference, creation of the
 * configuration folders and its failure report, a second library appending to the message work
 * file, and rate-limiting of the ignored-datagram log line. Results are read through the
 * operator's shown error, the error list and the files on disk.
 */
#include "support/library_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace iplib {
namespace {

using namespace iplib::testing;

const std::string Etx(1, frames::ETX);

// True when any line contains part anywhere, so messages with varying time prefixes can be found.
bool holds(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return text::contains(l, part); });
}

TEST(LibraryStart, TheClockReferenceIsTakenAfterThePause) {
    LibraryFixture f;
    f.root.write("VESKAL.CFG/TCP_LIB_IP/TCPIP.CFG", "");
    f.library = std::make_unique<Library>(LibraryEnvironment{
        f.clock, f.files, f.network, DrivePaths(f.root.path()), f.root.path() + "program/", nullptr,
        [&](double seconds) { f.clock.advanceMilliseconds(static_cast<std::int64_t>(seconds * 1000)); }});
    f.library->start(StartOptions::parse("-MUL -PAUSE[60]"), {});
    // "-PAUSE[60]" moves the clock from 10:00:00 on by 60 seconds.
    EXPECT_EQ(f.clock.now().hhmmss(), "10:01:00");

    f.run(2000);  // two second boundaries
    // Had the clock reference been taken before the pause, the 60-second step would look like a
    // jump and start a resync.
    EXPECT_FALSE(f.library->clockSync().resyncRunning()) << "the pause was taken for a clock jump";
}

TEST(LibraryStart, AConfigurationFolderThatCannotBeCreatedIsReported) {
    LibraryFixture f;
    f.root.write("plain", "a file where the drive root's parent should be");
    const std::string root = f.root.path() + "plain/root/";
    f.library = std::make_unique<Library>(
        LibraryEnvironment{f.clock, f.files, f.network, DrivePaths(root), f.root.path() + "program/", nullptr});
    f.library->start(StartOptions::parse("-MUL"), {});

    // The reported folder is the first one that cannot be made, the file "plain" itself, not the
    // deeper root.
    const std::string message = "Unable to create the configuration folder: " + f.root.path() + "plain/";
    EXPECT_EQ(f.library->op().shownError(), "10:00:00 :" + message);
    EXPECT_TRUE(holds(f.library->logs().errorList(), message));
}

TEST(LibraryStart, TheDefaultFolderIsCreatedWithEveryParentOfTheRoot) {
    LibraryFixture f;
    const std::string root = f.root.path() + "home/user/.local/share/iplib/";
    f.library = std::make_unique<Library>(
        LibraryEnvironment{f.clock, f.files, f.network, DrivePaths(root), f.root.path() + "program/", nullptr});
    f.library->start(StartOptions::parse("-MUL"), {});
    // Every missing parent between the temporary root and TCP_LIB_IP is created.
    EXPECT_TRUE(std::filesystem::is_directory(root + "VESKAL.CFG/TCP_LIB_IP"));
    EXPECT_EQ(f.library->op().shownError(), "NO ERROR");
}

// Another library appending to our message work file is reported once, by a status
// message of its own that goes through the same file: the report must not be written
// from inside the write that noticed the other library.
TEST(LibrarySecondCopy, IsReportedOnceFromTheNextTick) {
    LibraryFixture f;
    f.startWith({});
    const std::string work = f.configFolder() + "FILE_MSG.TMP";
    const std::string ready = f.configFolder() + "FILE_MSG.OK";
    f.library->processCommandLine("#" + Etx);  // becomes the ready file at once
    ASSERT_TRUE(std::filesystem::exists(ready));
    f.library->processCommandLine("#" + Etx);  // waits in the work file
    ASSERT_TRUE(std::filesystem::exists(work));

    // Appending a line and moving the work file's time an hour ahead makes it look as if another
    // library wrote to the file.
    std::ofstream(work, std::ios::binary | std::ios::app) << "0000,08-#OK 09:59:59" << Etx << "\r\n";
    std::filesystem::last_write_time(work, std::filesystem::last_write_time(work) + std::chrono::hours(1));
    f.library->processCommandLine("#" + Etx);
    EXPECT_EQ(f.library->op().shownError(), "NO ERROR") << "reported from inside the write";

    // The report appears only on the next tick.
    f.tick();
    EXPECT_EQ(f.library->op().shownError(), "10:00:00 :ERROR: Library already loaded in service");
    const std::string written = f.root.read("VESKAL.CFG/TCP_LIB_IP/FILE_MSG.TMP") +
                                f.root.read("VESKAL.CFG/TCP_LIB_IP/FILE_MSG.OK");
    const std::string report = "0000,09-Library already loaded in service 09-12-2026 10:00:00" + Etx + "\r\n";
    // Five lines in all: three command lines, the appended foreign line and one report.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 5) << written;
    EXPECT_NE(written.find(report), std::string::npos) << written;
    // The first and last occurrences coincide, so the report was written exactly once.
    EXPECT_EQ(written.find(report), written.rfind(report)) << written;
}

// Nothing receives datagrams on the board-reset sender's port: each is named, and a chatty
// network gives one line a minute with the count.
TEST(LibraryDatagrams, IgnoredDatagramsAreNamedAtMostOnceAMinute) {
    LibraryFixture f;
    f.startWith({});
    const auto linesHolding = [&](const std::string& part) {
        const auto& errors = f.library->logs().errorList();
        return std::count_if(errors.begin(), errors.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    // Three datagrams within one minute produce a single line naming the first.
    for (int i = 0; i < 3; ++i) f.network.receiveDatagram("HELLO", "127.0.0.9", 1024);
    EXPECT_EQ(linesHolding("UDP DATAGRAM IGNORED, NOTHING RECEIVES ON THIS PORT: 5 bytes from 127.0.0.9:1024"), 1);
    // After more than a minute, the next datagram's line also counts the two held back since the
    // last line.
    f.tick(61'000);
    f.network.receiveDatagram("AGAIN!", "127.0.0.10", 1024);
    EXPECT_EQ(linesHolding("6 bytes from 127.0.0.10:1024 (2 more since the last line)"), 1);
}

}  // namespace
}  // namespace iplib
