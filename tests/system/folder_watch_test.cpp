/*
 * Tests FolderWatch, which reports names changing inside a watched folder through a callback run
 * from an EventLoop. A second callback gives a reason when the watched folder itself is deleted or
 * moved. WatchRig collects reported names in a set and stop reasons in a list, and sees() runs the
 * loop until a name shows up. The tests cover files created, renamed and removed, the folder
 * deleted or moved, a start on a missing folder, and a stop followed by a new start.
 */
#include "platform/folder_watch.h"

#include "platform/event_loop.h"
#include "system/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using iplib::EventLoop;
using iplib::FolderWatch;
using iplib::test::runUntil;
using iplib::test::TempFolder;

namespace {

struct WatchRig {
    // The callbacks capture this, so loop, names and stopReasons are declared before watch and are
    // constructed before it.
    WatchRig() : watch(loop, {[this](const std::string& name) { names.insert(name); },
                              [this](const std::string& reason) { stopReasons.push_back(reason); }}) {}
    bool sees(const std::string& name) {
        // Returns whatever runUntil reports; events arrive only while the loop runs.
        return runUntil(loop, [&] { return names.count(name) > 0; });
    }

    EventLoop loop;
    std::set<std::string> names;
    std::vector<std::string> stopReasons;
    FolderWatch watch;
    TempFolder folder;
};

TEST(FolderWatch, TellsOfFilesCreatedRenamedAndDeleted) {
    WatchRig rig;
    std::string reason;
    ASSERT_TRUE(rig.watch.start(rig.folder.path(), &reason)) << reason;

    std::ofstream(rig.folder / "FILE_COM.TMP") << "0001,X\r\n";
    EXPECT_TRUE(rig.sees("FILE_COM.TMP"));

    rig.names.clear();
    std::filesystem::rename(rig.folder / "FILE_COM.TMP", rig.folder / "FILE_COM.OK");
    EXPECT_TRUE(rig.sees("FILE_COM.OK"));
    // A rename reports both names: the new one and the one moved out.
    EXPECT_TRUE(rig.names.count("FILE_COM.TMP")) << "moved out under its old name";

    rig.names.clear();
    std::filesystem::remove(rig.folder / "FILE_COM.OK");
    EXPECT_TRUE(rig.sees("FILE_COM.OK"));
    EXPECT_TRUE(rig.watch.watching());
    EXPECT_TRUE(rig.stopReasons.empty());
}

TEST(FolderWatch, DeletedOrMovedFolderStopsTheWatchWithItsReason) {
    for (const bool deleteIt : {true, false}) {
        WatchRig rig;
        const std::string watched = rig.folder.path() + "link";
        std::filesystem::create_directory(watched);
        std::string reason;
        ASSERT_TRUE(rig.watch.start(watched, &reason)) << reason;
        if (deleteIt)
            std::filesystem::remove(watched);
        else
            std::filesystem::rename(watched, rig.folder.path() + "elsewhere");
        // The stop reason arrives through the loop, not during the remove or rename call.
        ASSERT_TRUE(runUntil(rig.loop, [&] { return !rig.stopReasons.empty(); }));
        EXPECT_EQ(rig.stopReasons.size(), 1u);
        // The reason says how the folder went away ("deleted" or "moved") and names its path, and
        // it is given exactly once.
        EXPECT_NE(rig.stopReasons[0].find(deleteIt ? "deleted" : "moved"), std::string::npos) << rig.stopReasons[0];
        EXPECT_NE(rig.stopReasons[0].find(watched), std::string::npos) << "the reason names the folder";
        EXPECT_FALSE(rig.watch.watching());
    }
}

TEST(FolderWatch, MissingFolderCannotBeWatchedAndSaysWhy) {
    WatchRig rig;
    std::string reason;
    EXPECT_FALSE(rig.watch.start(rig.folder.path() + "absent", &reason));
    // On failure the reason is filled in and names the path that could not be watched.
    EXPECT_NE(reason.find("absent"), std::string::npos) << reason;
    EXPECT_FALSE(rig.watch.watching());
}

TEST(FolderWatch, StoppedWatchDeliversNothingAndCanStartAgain) {
    WatchRig rig;
    std::string reason;
    ASSERT_TRUE(rig.watch.start(rig.folder.path(), &reason)) << reason;
    rig.watch.stop();
    std::ofstream(rig.folder / "ignored") << "x";
    // Runs whatever work is ready on the loop, so an event that had been queued would be delivered
    // before the check.
    iplib::test::runReady(rig.loop);
    EXPECT_TRUE(rig.names.empty());
    ASSERT_TRUE(rig.watch.start(rig.folder.path(), &reason)) << reason;
    std::ofstream(rig.folder / "seen") << "x";
    EXPECT_TRUE(rig.sees("seen"));
}

}  // namespace
