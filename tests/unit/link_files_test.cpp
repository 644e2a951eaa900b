/*
 * Tests for LinkFiles, which trades line files with another program through a link folder. It
 * picks that folder from LINK.CFG or the operator, writes packet and message lines to a work file
 * (.TMP) and moves it to a ready file (.OK) when none is waiting, and flags which files are
 * present. It also reads each command ready file, hands its lines on and deletes it. Each test
 * builds a LinkRig, whose fault-injecting file system and manual clock let it fail chosen
 * operations and move time on; start() comes before the other calls. Results are checked against
 * real file contents, handed-on commands and logged error lines.
 */
#include "exchange/link_files.h"

#include "support/link_files_fixture.h"

#include <gtest/gtest.h>

#include <utime.h>

using iplib::LinkFileId;
using iplib::LinkFiles;
using iplib::PacketRoute;
using iplib::testing::FaultyFileSystem;
using iplib::testing::LinkRig;
using Op = FaultyFileSystem::Op;

namespace {

// End-of-text byte that closes every message and every command line handed on.
const std::string Etx = "\x03";

// Sets a file's modification time, as another program's write would.
void setModified(const std::string& path, std::int64_t seconds) {
    // Both the access time and the modification time are set to the given seconds. The ASSERT ends
    // only this helper, not the calling test, if utime returns nonzero.
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The folder

TEST(LinkFolder, StartTakesTheFourthLineOfLinkCfgOrTheConfigFolder) {
    // Each case runs on a fresh rig, so no LINK.CFG or folder choice carries over from the one
    // before.
    struct Case {
        const char* name;
        bool writeFile;
        std::string content;
        std::string expected;  // "" = the config folder; "@" = under the scratch root
    };
    // The folder is the fourth CRLF line, trimmed, with a slash added if missing. A drive form is
    // turned into a local path under the scratch root. Fewer than four lines or a blank fourth
    // line falls back to the configuration folder. Anything after the fourth line, even 64 KiB of
    // newlines, is ignored.
    const Case cases[] = {
        {"no LINK.CFG", false, "", ""},
        {"slash appended", true, "False\r\nTrue\r\n 1 \r\n/srv/link\r\n", "/srv/link/"},
        {"slash kept", true, "False\r\nTrue\r\n 1 \r\n/srv/link/\r\n", "/srv/link/"},
        {"blanks trimmed", true, "False\r\nTrue\r\n 1 \r\n  /srv/link  \r\n", "/srv/link/"},
        {"drive form", true, "False\r\nTrue\r\n 1 \r\nD:\\DATA\\LINK\r\n", "@DATA/LINK/"},
        {"three lines only", true, "False\r\nTrue\r\n 1 \r\n", ""},
        {"blank fourth line", true, "False\r\nTrue\r\n 1 \r\n   \r\n", ""},
        {"lines after the fourth", true, "False\r\nTrue\r\n 1 \r\n/srv/link\r\n/srv/other\r\n" + std::string(1 << 16, '\n'),
         "/srv/link/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        if (c.writeFile) rig.put(rig.configFolder + "LINK.CFG", c.content);
        rig.link.start();
        // A LINK.CFG that names no folder is said so: the packets go to the configuration folder.
        const bool named =
            rig.errorsHolding("LINK.CFG HOLDS NO FOLDER ON ITS LINE 4, THE CONFIGURATION FOLDER IS THE LINK FOLDER") > 0;
        // The log line is expected only when a file was written but named no folder. A missing
        // LINK.CFG falls back silently.
        EXPECT_EQ(named, c.writeFile && c.expected.empty());
        std::string expected = c.expected.empty() ? rig.configFolder : c.expected;
        // A leading '@' is replaced by the scratch root, so "@DATA/LINK/" becomes root.path +
        // "DATA/LINK/".
        if (expected.front() == '@') expected = rig.root.path + expected.substr(1);
        EXPECT_EQ(rig.link.linkFolder(), expected);
        // basePath is the link folder plus the file's stem with no extension; the .TMP and .OK
        // names are built on it.
        EXPECT_EQ(rig.link.basePath(LinkFileId::Packets), expected + "FILE_PAQ");
    }
}

// With no LINK.CFG the stems sit in the configuration folder. Casts to 0 and 4 are ids outside the
// three known ones and yield an empty path rather than a file.
TEST(LinkFolder, BasePathsOfTheThreeFilesAndNoneForAnUnknownId) {
    LinkRig rig;
    rig.link.start();
    EXPECT_EQ(rig.link.basePath(LinkFileId::Messages), rig.configFolder + "FILE_MSG");
    EXPECT_EQ(rig.link.basePath(LinkFileId::Commands), rig.configFolder + "FILE_COM");
    EXPECT_EQ(rig.link.basePath(static_cast<LinkFileId>(4)), "");
    EXPECT_EQ(rig.link.basePath(static_cast<LinkFileId>(0)), "");
}

TEST(LinkFolder, SavedChoiceIsReadBackAtTheNextStart) {
    LinkRig rig;
    rig.link.start();
    const std::string chosen = rig.root.path + "exchange";
    std::filesystem::create_directories(chosen);

    // A pick made while the window is hidden does not mark anything as waiting to be saved.
    rig.link.pickFolder(chosen, /*windowShown=*/false);
    EXPECT_FALSE(rig.link.unsavedChoice()) << "a hidden window's pick is not an operator's choice";
    rig.link.pickFolder(chosen, /*windowShown=*/true);
    EXPECT_EQ(rig.link.linkFolder(), chosen + "/");
    EXPECT_TRUE(rig.link.unsavedChoice());

    // Saving writes three fixed lines and the chosen folder, with its slash, as the fourth line.
    // It also clears the unsaved flag.
    ASSERT_TRUE(rig.link.saveConfiguration());
    EXPECT_FALSE(rig.link.unsavedChoice());
    EXPECT_EQ(rig.content(rig.configFolder + "LINK.CFG"), "False\r\nTrue\r\n 1 \r\n" + chosen + "/\r\n");

    // A second instance on the same file system, clock, logs and paths. setConfigFolder must come
    // before start so LINK.CFG is looked for there.
    iplib::LinkFiles again(rig.files, rig.clock, rig.logs, rig.paths);
    again.setConfigFolder(rig.configFolder);
    again.start();
    EXPECT_EQ(again.linkFolder(), chosen + "/");
}

TEST(LinkFolder, SaveFailureKeepsTheChoiceUnsaved) {
    LinkRig rig;
    rig.link.start();
    rig.link.pickFolder(rig.root.path, true);
    // The atomic write of LINK.CFG is made to fail, so save returns false and the choice stays
    // unsaved for a later try.
    rig.files.fail(Op::WriteAtomic, "LINK.CFG");
    EXPECT_FALSE(rig.link.saveConfiguration());
    EXPECT_TRUE(rig.link.unsavedChoice());
}

// typeFolder proves a folder by writing TST.TST into it and leaves that file behind. On failure
// the link folder becomes the local form of "C:\", which in the rig is the scratch root.
TEST(LinkFolder, TypedFolderIsTestedByWritingAndFallsBackToTheDriveRoot) {
    LinkRig rig;
    rig.link.start();
    const std::string good = rig.root.path + "typed";
    std::filesystem::create_directories(good);

    EXPECT_TRUE(rig.link.typeFolder(good));
    EXPECT_EQ(rig.link.linkFolder(), good + "/");
    EXPECT_TRUE(rig.real.exists(good + "/TST.TST")) << "the test file stays";
    EXPECT_TRUE(rig.link.unsavedChoice());

    // A folder that exists but cannot be written (the wrapper plays the read-only disk).
    const std::string locked = rig.root.path + "locked";
    std::filesystem::create_directories(locked);
    // Appends to any path under the locked folder fail, so the test write cannot succeed.
    rig.files.fail(Op::Append, locked);
    EXPECT_FALSE(rig.link.typeFolder(locked));
    EXPECT_EQ(rig.link.linkFolder(), rig.paths.toLocalFolder("C:\\"));
    EXPECT_EQ(rig.link.linkFolder(), rig.root.path);

    // A folder that does not exist at all.
    rig.link.typeFolder(good);
    EXPECT_FALSE(rig.link.typeFolder(rig.root.path + "missing/deeper"));
    EXPECT_EQ(rig.link.linkFolder(), rig.root.path);
}

// ---------------------------------------------------------------------------------------
// FILE_WRITE and promotion

TEST(FileWrite, LineLosesItsCrAndLfAndIsPromotedAtOnce) {
    LinkRig rig;
    rig.link.start();
    // The CR and LF bytes inside the packet are all removed in place. The work file gets the line
    // plus CRLF, and with no ready file waiting it becomes FILE_PAQ.OK within the same call.
    std::string packet = "0012,\x02" "A\r\nB\rC\n\x03";
    EXPECT_EQ(rig.link.fileWrite(LinkFileId::Packets, packet), 1);
    EXPECT_EQ(packet, "0012,\x02" "ABC\x03") << "the caller sees the written form";
    EXPECT_EQ(rig.content(rig.linkPath("FILE_PAQ.OK")), "0012,\x02" "ABC\x03\r\n");
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_PAQ.TMP")));
    // Index 1 flags the packet ready file and index 0 its work file.
    EXPECT_TRUE(rig.link.presence()[1]);
    EXPECT_FALSE(rig.link.presence()[0]);
}

TEST(FileWrite, WorkFileUnderEightBytesWaitsForMore) {
    LinkRig rig;
    rig.link.start();
    // "AB" plus CRLF is 4 bytes, under the 8-byte minimum. Neither ticks nor a second passing
    // promote it.
    std::string first = "AB";  // 4 bytes with CR LF
    ASSERT_EQ(rig.link.fileWrite(LinkFileId::Packets, first), 1);
    for (int i = 0; i < 3; ++i) rig.tick();
    rig.clock.advanceSeconds(1);
    rig.tick();
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_PAQ.OK")));
    EXPECT_EQ(rig.content(rig.linkPath("FILE_PAQ.TMP")), "AB\r\n");

    std::string second = "CD";  // now 8 bytes
    // The second line brings the work file to 8 bytes, so it is promoted during this write,
    // without waiting for a tick.
    ASSERT_EQ(rig.link.fileWrite(LinkFileId::Packets, second), 1);
    EXPECT_EQ(rig.content(rig.linkPath("FILE_PAQ.OK")), "AB\r\nCD\r\n");
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_PAQ.TMP")));
}

// While the consumer has not taken FILE_PAQ.OK, new lines pile up in the work file and ticks leave
// both files alone. Once the ready file is gone, the next tick moves all three lines at once.
TEST(FileWrite, PacketsGatherWhileTheConsumerHoldsTheReadyFile) {
    LinkRig rig;
    rig.link.start();
    rig.put(rig.linkPath("FILE_PAQ.OK"), "0001,OLD BATCH\r\n");
    for (const char* p : {"0001,FIRST", "0002,SECOND", "0003,THIRD"}) {
        std::string line = p;
        ASSERT_EQ(rig.link.fileWrite(LinkFileId::Packets, line), 1);
    }
    EXPECT_EQ(rig.lines(rig.linkPath("FILE_PAQ.TMP")), (std::vector<std::string>{"0001,FIRST", "0002,SECOND", "0003,THIRD"}));
    EXPECT_EQ(rig.content(rig.linkPath("FILE_PAQ.OK")), "0001,OLD BATCH\r\n");
    rig.tick();
    EXPECT_TRUE(rig.real.exists(rig.linkPath("FILE_PAQ.TMP"))) << "nothing moves while the ready file is there";

    // The customer takes the old batch: the very next tick hands over the three at once.
    ASSERT_TRUE(rig.real.remove(rig.linkPath("FILE_PAQ.OK")));
    rig.tick();
    EXPECT_EQ(rig.lines(rig.linkPath("FILE_PAQ.OK")), (std::vector<std::string>{"0001,FIRST", "0002,SECOND", "0003,THIRD"}));
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_PAQ.TMP")));
    EXPECT_FALSE(rig.link.presence()[0]);
    EXPECT_TRUE(rig.link.presence()[1]);
}

TEST(FileWrite, MessagesUseTheirOwnFilesAndSkipThePacketTransformations) {
    LinkRig rig;
    int transformed = 0;
    // The transform gets the packet line by reference and may change it. The default PacketRoute
    // it returns keeps the usual packet files.
    rig.link.setPacketTransform([&](std::string& line) {
        ++transformed;
        line += "+T";
        return PacketRoute{};
    });
    rig.link.start();
    std::string message = "0000,08-#OK 10:00:00" + Etx;
    ASSERT_EQ(rig.link.fileWrite(LinkFileId::Messages, message), 1);
    EXPECT_EQ(rig.lines(rig.linkPath("FILE_MSG.OK")), std::vector<std::string>{"0000,08-#OK 10:00:00" + Etx});
    // Only Packets lines go through the transform; Messages lines are written unchanged to
    // FILE_MSG.
    EXPECT_EQ(transformed, 0);

    std::string packet = "0001,CARD";
    ASSERT_EQ(rig.link.fileWrite(LinkFileId::Packets, packet), 1);
    EXPECT_EQ(rig.lines(rig.linkPath("FILE_PAQ.OK")), std::vector<std::string>{"0001,CARD+T"});
    EXPECT_EQ(transformed, 1);
}

TEST(FileWrite, PacketRoutedElsewhereLeavesThePacketFileAlone) {
    LinkRig rig;
    PacketRoute route;
    rig.link.setPacketTransform([&](std::string& line) {
        // The route is captured by reference, so each step below sets it before writing. The
        // trailing CR added here is later stripped like any other CR.
        line = "IMPORT " + line + "\r";
        return route;
    });
    rig.link.start();
    const std::string ownFile = rig.configFolder + "import.txt";
    route = {PacketRoute::To::OwnFile, ownFile};
    std::string punch = "0001,PUNCH 1";
    // OwnFile appends the transformed line, CR removed and CRLF added, to the named file instead
    // of the packet files.
    EXPECT_EQ(rig.link.fileWrite(LinkFileId::Packets, punch), 1);
    EXPECT_EQ(rig.content(ownFile), "IMPORT 0001,PUNCH 1\r\n") << "one line, its CR gone";

    rig.files.fail(Op::Append, "import.txt");
    punch = "0001,PUNCH 2";
    EXPECT_EQ(rig.link.fileWrite(LinkFileId::Packets, punch), 0) << "the failure is the caller's to retry";

    route = {PacketRoute::To::Nowhere, {}};
    // With every append failing, a return of 1 proves the Nowhere route drops the line without
    // writing anything.
    rig.files.fail(Op::Append);  // would fail if anything were written
    punch = "0001,REFUSED";
    EXPECT_EQ(rig.link.fileWrite(LinkFileId::Packets, punch), 1);
    EXPECT_EQ(rig.content(ownFile), "IMPORT 0001,PUNCH 1\r\n");
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_PAQ.TMP")));
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_PAQ.OK")));
}

TEST(FileWrite, FailuresAndForeignIdsGiveZero) {
    LinkRig rig;
    rig.link.start();
    std::string line = "0001,LOST?";
    // A failed append to the work file gives 0 and leaves the work-file flag clear, so the caller
    // can write the line again.
    rig.files.fail(Op::Append, "FILE_PAQ.TMP");
    EXPECT_EQ(rig.link.fileWrite(LinkFileId::Packets, line), 0);
    EXPECT_FALSE(rig.link.presence()[0]);

    // The command file belongs to the customer; an unknown id has no file.
    std::string command = "0001,never written";
    EXPECT_EQ(rig.link.fileWrite(LinkFileId::Commands, command), 0);
    EXPECT_EQ(rig.link.fileWrite(static_cast<LinkFileId>(9), command), 0);
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_COM.TMP")));
    // No file is made for the unknown id, not even one named by an empty stem.
    EXPECT_FALSE(rig.real.exists(rig.linkPath(".TMP")));
}

TEST(FileWrite, AnUnreadReadyFileIsNeverReplacedEvenWhenLookingForItFails) {
    LinkRig rig;
    rig.link.start();
    rig.put(rig.linkPath("FILE_PAQ.OK"), "0001,UNREAD\r\n");
    // Checking for the ready file fails, yet the write must still assume it may exist. The new
    // line goes to the work file and the unread line is not overwritten; the delivered order shows
    // the old line first.
    rig.files.fail(Op::Exists, "FILE_PAQ.OK");
    std::string line = "0001,NEWER";
    EXPECT_EQ(rig.link.fileWrite(LinkFileId::Packets, line), 1);
    rig.tick();
    EXPECT_EQ(rig.delivered("FILE_PAQ"), (std::vector<std::string>{"0001,UNREAD", "0001,NEWER"}));
}

TEST(FileWrite, FailedPromotionStillCountsAsWrittenAndIsRetriedByTheTick) {
    LinkRig rig;
    rig.link.start();
    // Every rename fails, so the line stays in the work file. It still counts as written, and the
    // work-file flag stays set until a later tick promotes it.
    rig.files.fail(Op::Rename);
    std::string line = "0001,ONCE ONLY";
    EXPECT_EQ(rig.link.fileWrite(LinkFileId::Packets, line), 1) << "a retry would write the line twice";
    EXPECT_TRUE(rig.link.presence()[0]);
    rig.files.healAll();
    rig.tick();
    EXPECT_EQ(rig.lines(rig.linkPath("FILE_PAQ.OK")), std::vector<std::string>{"0001,ONCE ONLY"});
}

// After each of its own writes, LinkFiles records the work file's modification time. If the file
// has a different time at the next write, another writer is assumed: the handler runs and an error
// is logged. A file found at start is not judged because nothing has been recorded yet.
TEST(FileWrite, AnotherWriterOfTheMessageWorkFileIsReportedAsASecondLibrary) {
    LinkRig rig;
    int secondCopies = 0;
    rig.link.setSecondCopyHandler([&] { ++secondCopies; });
    rig.link.start();
    const std::string work = rig.linkPath("FILE_MSG.TMP");
    // The consumer holds a ready file, so our lines stay in the work file.
    rig.put(rig.linkPath("FILE_MSG.OK"), "0000,01-CONNECT\x03\r\n");

    // A work file found at start is not ours to judge: the stamp is still empty.
    rig.put(work, "0000,02-CLOSE\x03\r\n");
    // Explicit, far-apart times make the foreign append visible even on file systems with coarse
    // timestamps.
    setModified(work, 1'700'000'000);
    std::string m1 = "0001,01-CONNECT" + Etx;
    ASSERT_EQ(rig.link.fileWrite(LinkFileId::Messages, m1), 1);
    // Another library appends to the same work file: its time is no longer our stamp.
    ASSERT_TRUE(rig.real.append(work, "0000,01-CONNECT\x03\r\n"));
    setModified(work, 1'700'000'100);
    std::string m2 = "0002,01-CONNECT" + Etx;
    ASSERT_EQ(rig.link.fileWrite(LinkFileId::Messages, m2), 1);
    EXPECT_EQ(secondCopies, 1);

    // Our own writes one after the other are not.
    std::string m3 = "0003,01-CONNECT" + Etx;
    std::string m4 = "0004,01-CONNECT" + Etx;
    ASSERT_EQ(rig.link.fileWrite(LinkFileId::Messages, m3), 1);
    ASSERT_EQ(rig.link.fileWrite(LinkFileId::Messages, m4), 1);
    EXPECT_EQ(secondCopies, 1);
    EXPECT_EQ(rig.errorsHolding("ERROR: Library already loaded in service"), 1u);
    // Six lines: the one found at start, the foreign one, and m1 to m4. Detection only reports and
    // never blocks a write.
    EXPECT_EQ(rig.lines(work).size(), 6u) << "the writes went on regardless";
}

// Presence flags are refreshed at most once a second. The pollTick sets the last refresh to now,
// so the tick in the same second leaves the flags stale until the clock moves on.
TEST(Presence, FlagsFollowTheFolderOnceASecond) {
    LinkRig rig;
    rig.link.start();
    rig.link.pollTick(rig.clock.now());
    rig.put(rig.linkPath("FILE_COM.TMP"), "0001,half written");
    rig.put(rig.linkPath("FILE_MSG.OK"), "0000,01-CONNECT\x03\r\n");
    rig.tick();
    EXPECT_FALSE(rig.link.presence()[4]);
    EXPECT_FALSE(rig.link.presence()[3]);

    rig.clock.advanceSeconds(1);
    rig.link.pollTick(rig.clock.now());
    EXPECT_TRUE(rig.link.presence()[4]);
    EXPECT_TRUE(rig.link.presence()[3]);
    EXPECT_EQ(rig.lines(rig.linkPath("FILE_COM.TMP")), std::vector<std::string>{"0001,half written"})
        << "the customer's work file is never read or moved";
    EXPECT_TRUE(rig.commands.empty());
}

// ---------------------------------------------------------------------------------------
// The command file

TEST(CommandFile, EachLineIsExpandedEndedTrimmedAndHandedOnInOrder) {
    struct Case {
        const char* name;
        std::string fileLine;
        // An empty expected value marks a line that is skipped and never handed on.
        std::string handed;  // "" = skipped
    };
    // Leading blanks are trimmed, "[CR]" becomes CRLF, and exactly one ETX ends each handed-on
    // line. Lines that are empty once leading blanks and an ETX are removed are skipped. A tab is
    // not a blank, and trailing blanks stay.
    const Case cases[] = {
        {"plain", "0012,HELLO", "0012,HELLO" + Etx},
        {"ETX kept single", "0012,HELLO" + Etx, "0012,HELLO" + Etx},
        {"[CR] expanded", "0012,FIRST[CR]SECOND", "0012,FIRST\r\nSECOND" + Etx},
        {"leading blanks", "   0012,X", "0012,X" + Etx},
        {"blanks before ETX stay", "0012,X  ", "0012,X  " + Etx},
        {"empty", "", ""},
        {"blanks only", "     ", ""},
        {"ETX only", Etx, ""},
        {"one visible char", "?", "?" + Etx},
        {"tab is a character", "\t", "\t" + Etx},
    };
    LinkRig rig;
    rig.link.start();
    std::string file;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // All cases go into one file, each ended by CRLF, so the order in which lines are handed
        // on is checked too.
        file += c.fileLine + "\r\n";
        if (!c.handed.empty()) expected.push_back(c.handed);
    }
    rig.put(rig.linkPath("FILE_COM.OK"), file);
    rig.tick();
    EXPECT_EQ(rig.commands, expected);
    // After reading, the ready file is deleted and its flag (index 5) cleared. The second tick
    // then finds nothing to run.
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_COM.OK")));
    EXPECT_FALSE(rig.link.presence()[5]);

    rig.tick();
    EXPECT_EQ(rig.commands.size(), expected.size()) << "read once";
}

TEST(CommandFile, LinesPastTheTenThousandthGoWithTheFileAndAreLogged) {
    struct Case {
        int lines;
        const char* lastEnd;  // after the last line
        const char* logged;   // the error-log line's telling part, "" for none
    };
    const Case cases[] = {
        {10000, "\r\n", ""},
        {10001, "\r\n", "1 LINES SKIPPED: lines 10001 to 10001 of "},
        {10003, "", "3 LINES SKIPPED: lines 10001 to 10003 of "},  // the last one without its end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        LinkRig rig;
        rig.link.start();
        std::string file;
        // Every line but the last ends with CRLF; the last ends with the case's lastEnd.
        for (int i = 1; i <= c.lines; ++i) file += "0001,LINE " + std::to_string(i) + (i < c.lines ? "\r\n" : c.lastEnd);
        rig.put(rig.linkPath("FILE_COM.OK"), file);
        rig.tick();
        ASSERT_EQ(rig.commands.size(), LinkFiles::MaxCommandLines);
        EXPECT_EQ(rig.commands.front(), "0001,LINE 1" + Etx);
        EXPECT_EQ(rig.commands.back(), "0001,LINE 10000" + Etx);
        EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_COM.OK")));
        EXPECT_EQ(rig.errorsHolding("SKIPPED"), *c.logged ? 1u : 0u);
        if (*c.logged) {
            EXPECT_EQ(rig.errorsHolding(c.logged + rig.linkPath("FILE_COM.OK")), 1u);
        }
    }
}

TEST(CommandFile, OverlongLineIsSkippedNeverCutAndRun) {
    LinkRig rig;
    rig.link.start();
    // "0001," is 5 bytes, so longest is exactly MaxCommandLineBytes and tooLong is one byte over.
    // The over-long line is dropped whole and logged once, while the lines around it still run.
    const std::string longest = "0001," + std::string(LinkFiles::MaxCommandLineBytes - 5, 'L');
    const std::string tooLong = "0002," + std::string(LinkFiles::MaxCommandLineBytes - 4, 'X');
    rig.put(rig.linkPath("FILE_COM.OK"), "0001,BEFORE\r\n" + longest + "\r\n" + tooLong + "\r\n0001,AFTER\r\n");
    rig.tick();
    ASSERT_EQ(rig.commands.size(), 3u);
    EXPECT_EQ(rig.commands[0], "0001,BEFORE" + Etx);
    EXPECT_EQ(rig.commands[1], longest + Etx);
    EXPECT_EQ(rig.commands[2], "0001,AFTER" + Etx);
    EXPECT_EQ(rig.errorsHolding("COMMAND LINE TOO LONG"), 1u);
}

TEST(CommandFile, UnreadableFileStaysAndIsReadOnceItCanBe) {
    LinkRig rig;
    rig.link.start();
    rig.put(rig.linkPath("FILE_COM.OK"), "0001,HELLO\r\n");
    // Reading the ready file fails, so it stays in place with its flag set and is tried at each
    // tick. The failure is logged only once.
    rig.files.fail(Op::ReadLines, "FILE_COM.OK");
    rig.tick();
    rig.tick();
    EXPECT_TRUE(rig.commands.empty());
    EXPECT_TRUE(rig.link.presence()[5]);
    EXPECT_EQ(rig.errorsHolding("COMMAND FILE NOT READ, LEFT IN PLACE AND TRIED AGAIN: " + rig.linkPath("FILE_COM.OK")), 1u)
        << "named once, not at every tick";
    rig.files.healAll();
    rig.tick();
    EXPECT_EQ(rig.commands, std::vector<std::string>{"0001,HELLO" + Etx});
    EXPECT_FALSE(rig.real.exists(rig.linkPath("FILE_COM.OK")));
}

TEST(CommandFile, UndeletableFileRunsOnceAndOnlyItsDeletionIsRetried) {
    LinkRig rig;
    rig.link.start();
    const std::string ready = rig.linkPath("FILE_COM.OK");
    rig.put(ready, "0001,BELL\r\n0002,BELL\r\n");
    // Deletion fails, but the two lines must run only once. Later ticks, even those a second apart
    // where the content is compared again, only retry the removal. The failure is logged once, and
    // the removal calls keep climbing past 50.
    rig.files.fail(Op::Remove, "FILE_COM.OK");
    rig.tick();
    EXPECT_EQ(rig.commands.size(), 2u);
    for (int i = 0; i < 50; ++i) rig.tick();
    for (int s = 0; s < 3; ++s) {
        rig.clock.advanceSeconds(1);
        rig.tick();  // the content is compared again at a new second
    }
    EXPECT_EQ(rig.commands.size(), 2u) << "the same file must not ring the bells again";
    EXPECT_EQ(rig.errorsHolding("Unable to delete " + ready), 1u);
    EXPECT_GT(rig.files.calls(Op::Remove, "FILE_COM.OK"), 50u) << "the deletion is what is retried";

    rig.files.healAll();
    rig.tick();
    EXPECT_FALSE(rig.real.exists(ready));
    EXPECT_EQ(rig.commands.size(), 2u);
}

TEST(CommandFile, NewFileBehindAnUndeletableOneIsRunWhenItDiffers) {
    LinkRig rig;
    rig.link.start();
    const std::string ready = rig.linkPath("FILE_COM.OK");
    rig.put(ready, "0001,FIRST\r\n");
    rig.files.fail(Op::Remove, "FILE_COM.OK");
    rig.tick();
    ASSERT_EQ(rig.commands.size(), 1u);

    // Same length, same second: only the content tells them apart.
    const auto stamp = rig.real.modificationTime(ready).value();
    rig.put(ready, "0001,OTHER\r\n");
    setModified(ready, stamp);
    rig.tick();
    EXPECT_EQ(rig.commands.size(), 1u) << "content is compared once a second";
    rig.clock.advanceSeconds(1);
    rig.tick();
    EXPECT_EQ(rig.commands, (std::vector<std::string>{"0001,FIRST" + Etx, "0001,OTHER" + Etx}));
    // One delete failure is logged per distinct file, so the replacement adds a second line.
    EXPECT_EQ(rig.errorsHolding("Unable to delete"), 2u);
}

TEST(CommandFile, CommandThatRunsThePollAgainDoesNotReadTheFileTwice) {
    LinkRig rig;
    rig.link.setCommandLineHandler([&](const std::string& line) {
        rig.commands.push_back(line);
        // The handler re-enters the poll while lines are being handed on. The inner poll must not
        // start reading the same file again, or A and B would be handed on twice.
        rig.link.pollTick(rig.clock.now());  // a handler letting other work run
    });
    rig.link.start();
    rig.put(rig.linkPath("FILE_COM.OK"), "0001,A\r\n0001,B\r\n");
    rig.tick();
    EXPECT_EQ(rig.commands, (std::vector<std::string>{"0001,A" + Etx, "0001,B" + Etx}));
}

TEST(CommandFile, PacketsWrittenByACommandArePromotedBeforeTheNextLine) {
    LinkRig rig;
    std::vector<bool> readyBefore;
    rig.link.setCommandLineHandler([&](const std::string& line) {
        // Records whether the answer to the previous line was already promoted when this line
        // arrives. The result false then true shows the promotion happens between lines.
        readyBefore.push_back(rig.real.exists(rig.linkPath("FILE_MSG.OK")));
        // Only the first character is kept, so both answers read "0000,08-#OK #".
        std::string answer = "0000,08-#OK " + line.substr(0, 1);
        rig.link.fileWrite(LinkFileId::Messages, answer);
    });
    rig.link.start();
    rig.put(rig.linkPath("FILE_COM.OK"), "#1\r\n#2\r\n");
    rig.tick();
    EXPECT_EQ(readyBefore, (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.delivered("FILE_MSG"), (std::vector<std::string>{"0000,08-#OK #", "0000,08-#OK #"}));
}

// At start, a work file whose last line has no CRLF is cut back to its last whole line, and the
// cut is logged. A lone trailing CR counts as broken, and a file with no whole line ends up empty.
TEST(LinkFiles, AtStartABrokenLastLineOfAWorkFileIsCutWithALogLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        bool logged;
    };
    const Case cases[] = {
        {"whole lines", "0001,A\r\n0001,B\r\n", "0001,A\r\n0001,B\r\n", false},
        {"cut in the text", "0001,A\r\n0001,B", "0001,A\r\n", true},
        {"cut between CR and LF", "0001,A\r\n0001,B\r", "0001,A\r\n", true},
        {"nothing whole", "0001,HA", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"FILE_PAQ.TMP", "FILE_MSG.TMP"}) {
            LinkRig rig;
            // The configuration folder is created before start. With no LINK.CFG, the link folder
            // is that folder, so linkPath(name) is the file put here.
            std::filesystem::create_directories(rig.configFolder);
            rig.put(rig.configFolder + name, c.before);
            rig.link.start();
            EXPECT_EQ(rig.content(rig.linkPath(name)), c.after) << name;
            EXPECT_EQ(rig.errorsHolding("HALF-WRITTEN LINE REMOVED FROM " + rig.linkPath(name)), c.logged ? 1u : 0u);
        }
    }
}
