/*
 * Checks how DrivePaths maps configured path texts onto a local root, and how folderWithParents
 * lists a folder's chain. A drive letter of either case is dropped with its colon, backslashes
 * become slashes, and the rest goes under the root, which root() gives with a trailing slash. A
 * text that starts with a slash is kept as it is. defaultRoot reads IPLIB_ROOT first, and
 * otherwise falls back to a user or system data folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using iplib::DrivePaths;
using iplib::folderWithParents;

TEST(DrivePaths, DriveTextsMapUnderTheRootAndPosixPathsStay) {
    const DrivePaths paths("/srv/site");
    EXPECT_EQ(paths.root(), "/srv/site/");
    struct Case { const char* text; const char* local; };
    // "E:" and "" name nothing past the drive, so each gives the root itself, and "Z:DATA" needs
    // no separator after the colon.
    const Case cases[] = {
        {"C:\\VESKAL.CFG\\TCP_LIB_IP\\", "/srv/site/VESKAL.CFG/TCP_LIB_IP/"},
        {"C:\\LOG_ALL_VESKAL.TXT", "/srv/site/LOG_ALL_VESKAL.TXT"},
        {"d:/DATA/IN", "/srv/site/DATA/IN"},
        {"E:", "/srv/site/"},
        {"Z:DATA", "/srv/site/DATA"},
        {"/var/spool/in", "/var/spool/in"},
        {"DATA\\IN.TXT", "/srv/site/DATA/IN.TXT"},
        {"", "/srv/site/"},
    };
    for (const auto& c : cases) EXPECT_EQ(paths.toLocal(c.text), c.local) << c.text;
}

TEST(DrivePaths, FolderTextsEndWithASlash) {
    const DrivePaths paths("/srv/site/");
    EXPECT_EQ(paths.toLocalFolder("D:\\DATA"), "/srv/site/DATA/");
    EXPECT_EQ(paths.toLocalFolder("D:\\DATA\\"), "/srv/site/DATA/");
    EXPECT_EQ(paths.toLocalFolder("/tmp/x"), "/tmp/x/");
    EXPECT_EQ(iplib::withTrailingSlash(""), "/");
}

TEST(DrivePaths, DefaultRootComesFromTheEnvironment) {
    ::setenv("IPLIB_ROOT", "/srv/other", 1);
    EXPECT_EQ(DrivePaths::defaultRoot(), "/srv/other");
    ::unsetenv("IPLIB_ROOT");
    // As the superuser the test sets no XDG_DATA_HOME and expects the system folder instead.
    if (::geteuid() != 0) {
        ::setenv("XDG_DATA_HOME", "/home/u/.data", 1);
        EXPECT_EQ(DrivePaths::defaultRoot(), "/home/u/.data/iplib");
    } else {
        EXPECT_EQ(DrivePaths::defaultRoot(), "/var/lib/iplib");
    }
}

TEST(FolderWithParents, EveryFolderFromTheTopDown) {
    using Folders = std::vector<std::string>;
    struct Case { std::string folder; Folders expected; };
    // Doubled slashes give no empty folders, a relative folder stays relative, and "/" or "" yield
    // an empty list.
    const Case cases[] = {
        {"/a/b/c/", {"/a/", "/a/b/", "/a/b/c/"}},
        {"/a/b/c", {"/a/", "/a/b/", "/a/b/c/"}},
        {"//a//b/", {"/a/", "/a/b/"}},
        {"a/b/", {"a/", "a/b/"}},
        {"/", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(folderWithParents(c.folder), c.expected) << c.folder;
}
