/*
 * Exercises RealFileSystem against a real temporary folder. It covers line reading with its
 * CRLF/LF rules and limits, bounded whole-file reads, appends, replacement, folder creation,
 * renames that refuse to overwrite, copying and wildcard listing. The folder helpers write and
 * read bytes directly on disk, so each result from RealFileSystem is checked against what is
 * actually stored. The last test lowers the process file-size limit so that an append fails
 * part-way, then checks that the file is restored.
 */
#include "platform/file_system.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace iplib;
using iplib::testing::TempFolder;

namespace {

// Each test gets its own temporary folder, so the tests can reuse file names without clashing.
struct FileSystemTest : ::testing::Test {
    TempFolder folder;
    RealFileSystem files;
};

}  // namespace

TEST_F(FileSystemTest, LinesEndWithCrLfOrLf) {
    using Lines = std::vector<std::string>;
    struct Case { const char* name; std::string content; Lines lines; };
    // A line ends at LF, and one CR before that LF is dropped. A lone CR stays in the line, except
    // at the very end of the file. An empty file gives no lines, while "\r\n" gives one empty
    // line.
    const Case cases[] = {
        {"mixed ends", "A\r\nB\nC", {"A", "B", "C"}},
        {"final end", "A\r\n", {"A"}},
        {"empty", "", {}},
        {"one empty line", "\r\n", {""}},
        {"blank lines kept", "A\r\n\r\nB\r\n", {"A", "", "B"}},
        {"lone CR is a byte", "A\rB\r\n", {"A\rB"}},
        {"CR at the end of the file", "A\r", {"A"}},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case, so each case is read on its own.
        folder.write("f", c.content);
        EXPECT_EQ(files.readLines(folder / "f", {}), c.lines) << c.name;
    }
    // A missing path and a folder both give no value rather than an empty list, so "nothing read"
    // stays distinct from "empty file".
    EXPECT_FALSE(files.readLines(folder / "missing", {}));
    EXPECT_FALSE(files.readLines(folder.path(), {}));
}

TEST_F(FileSystemTest, LineLimitsBoundWhatIsKept) {
    folder.write("f", "ABCDEFGH\r\nIJ\r\nKL\r\nMN\r\n");
    LineReadLimits limits;
    limits.maxLineBytes = 4;
    // With 4 bytes per line, "ABCDEFGH" keeps "ABCD". The other four bytes are dropped instead of
    // starting a new line, so the lines after it stay in place.
    EXPECT_EQ(files.readLines(folder / "f", limits), (std::vector<std::string>{"ABCD", "IJ", "KL", "MN"}));
    limits.maxLines = 2;
    // maxLines counts kept lines: with 2, only "ABCD" and "IJ" come back, although the file holds
    // four.
    EXPECT_EQ(files.readLines(folder / "f", limits), (std::vector<std::string>{"ABCD", "IJ"}));

    folder.write("g", "ABCD\r\nEF\r\n");  // the CR just past the limit is not kept
    // Resetting to defaults removes the two-line cap, so the byte cap is tested alone.
    limits = {};
    limits.maxLineBytes = 4;
    EXPECT_EQ(files.readLines(folder / "g", limits), (std::vector<std::string>{"ABCD", "EF"}));
}

TEST_F(FileSystemTest, ReadAllRefusesWhatIsTooLarge) {
    // The content holds a NUL, built with an explicit length of 3, so reads must be byte-exact
    // rather than stopping at the first NUL.
    folder.write("f", std::string("a\0b", 3));
    EXPECT_EQ(files.readAll(folder / "f", 3), std::string("a\0b", 3));
    // The limit is inclusive: 3 bytes pass at a limit of 3, while a limit of 2 refuses the whole
    // file instead of returning a prefix.
    EXPECT_FALSE(files.readAll(folder / "f", 2));
    EXPECT_FALSE(files.readAll(folder / "missing", 100));
    EXPECT_EQ(files.size(folder / "f"), 3u);
    EXPECT_TRUE(files.modificationTime(folder / "f"));
    EXPECT_FALSE(files.modificationTime(folder / "missing"));
}

TEST_F(FileSystemTest, WritesAppendReplaceAndFailCleanly) {
    EXPECT_TRUE(files.append(folder / "log", "one\r\n"));
    EXPECT_TRUE(files.append(folder / "log", "two\r\n"));
    EXPECT_EQ(folder.read("log"), "one\r\ntwo\r\n");

    // Both writeAtomic and replace overwrite existing content, and the listing below shows that
    // neither leaves a helper file behind.
    EXPECT_TRUE(files.writeAtomic(folder / "cfg", "old"));
    EXPECT_TRUE(files.writeAtomic(folder / "cfg", "new"));
    EXPECT_EQ(folder.read("cfg"), "new");
    EXPECT_TRUE(files.replace(folder / "count", "1"));
    EXPECT_TRUE(files.replace(folder / "count", "22"));
    EXPECT_EQ(folder.read("count"), "22");
    EXPECT_EQ(files.list(folder.path(), "*"), (std::vector<std::string>{"cfg", "count", "log"}));  // no temporary left

    folder.write("plain", "x");  // a file where a folder should be
    // A regular file where the parent folder should be makes every write return false.
    EXPECT_FALSE(files.append(folder / "plain/log", "x"));
    EXPECT_FALSE(files.writeAtomic(folder / "plain/cfg", "x"));
    EXPECT_FALSE(files.replace(folder / "plain/cfg", "x"));
    EXPECT_FALSE(files.createFolder(folder / "plain"));
    // createFolder builds one level only: a missing parent fails, and an existing folder counts as
    // success, so calling it twice is harmless.
    EXPECT_FALSE(files.createFolder(folder / "none/sub"));
    EXPECT_TRUE(files.createFolder(folder / "sub"));
    EXPECT_TRUE(files.createFolder(folder / "sub"));
    EXPECT_TRUE(files.isFolder(folder / "sub"));

    folder.write("ready", "unread");
    folder.write("work", "more");
    // renameIfAbsent refuses when the target exists and leaves both files untouched, unlike rename
    // further down.
    EXPECT_FALSE(files.renameIfAbsent(folder / "work", folder / "ready"));
    EXPECT_EQ(folder.read("ready"), "unread") << "never replaced";
    EXPECT_EQ(folder.read("work"), "more");
    EXPECT_TRUE(files.remove(folder / "ready"));
    EXPECT_TRUE(files.renameIfAbsent(folder / "work", folder / "ready"));
    EXPECT_EQ(folder.read("ready"), "more");
    EXPECT_FALSE(files.exists(folder / "work"));
    EXPECT_TRUE(files.remove(folder / "ready"));

    EXPECT_TRUE(files.rename(folder / "cfg", folder / "cfg.ok"));
    EXPECT_FALSE(files.exists(folder / "cfg"));
    EXPECT_TRUE(files.copy(folder / "cfg.ok", folder / "sub/cfg"));
    EXPECT_EQ(folder.read("sub/cfg"), "new");
    EXPECT_TRUE(files.remove(folder / "cfg.ok"));
    // remove reports false for a path that is already gone, and copy fails when its source is
    // missing.
    EXPECT_FALSE(files.remove(folder / "cfg.ok"));
    EXPECT_FALSE(files.copy(folder / "cfg.ok", folder / "x"));
}

TEST_F(FileSystemTest, ListingMatchesExactNamesOfFilesOnly) {
    for (const char* name : {"A.MAC", "b.mac", "CLOCHE.1", "CLOCHE.12", "NOEXT"}) folder.write(name, "");
    folder.makeFolder("DIR.MAC");
    EXPECT_EQ(files.list(folder.path(), "*.MAC"), (std::vector<std::string>{"A.MAC"}));
    EXPECT_EQ(files.list(folder.path(), "CLOCHE.?"), (std::vector<std::string>{"CLOCHE.1"}));
    // "*.*" needs a dot, so NOEXT is left out. DIR.MAC is a folder, so four names match.
    EXPECT_EQ(files.list(folder.path(), "*.*").size(), 4u);
    EXPECT_TRUE(files.list(folder / "missing", "*").empty());

    struct Case { const char* name; const char* pattern; bool match; };
    const Case cases[] = {
        {"FILE_COM.OK", "FILE_COM.OK", true}, {"FILE_COM.OK", "file_com.ok", false},
        {"ABC", "A*C", true}, {"AC", "A*C", true}, {"ABD", "A*C", false}, {"", "*", true},
        {"", "?", false}, {"AXBXC", "*X*C", true}, {"ABC", "*", true}, {"ABC", "AB", false},
    };
    // A pattern must match the whole name and is case-sensitive. "*" also matches the empty name,
    // while "?" needs exactly one character.
    for (const auto& c : cases) EXPECT_EQ(matchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
    // Every line, the last included, is ended by CRLF, and empty lines are kept.
    EXPECT_EQ(joinCrLf({"A", "", "B"}), "A\r\n\r\nB\r\n");
}

namespace {

// The process may write files up to `bytes` while it lives; a write past that stops
// part-way (EFBIG) instead of killing the process.
class FileSizeLimit {
public:
    // The current limit and the SIGXFSZ handler are saved first so the destructor can restore
    // both. Only the soft limit is lowered.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }

private:
    rlimit saved_{};
    void (*savedSignal_)(int) = SIG_DFL;
};

}  // namespace

TEST_F(FileSystemTest, AppendStoppedPartWayLeavesTheFileAsItWas) {
    const std::string path = folder / "FILE_PAQ.TMP";
    ASSERT_TRUE(files.append(path, "0001,FIRST\r\n"));
    {
        // The first line used 12 bytes, so only 8 of the next line's 20 bytes fit under the limit.
        FileSizeLimit limit(20);  // room for half of the next line only
        EXPECT_FALSE(files.append(path, "0001,SECOND PACKET\r\n"));
        EXPECT_EQ(folder.read("FILE_PAQ.TMP"), "0001,FIRST\r\n") << "no broken line is left behind";
    }
    // Once the scope has restored the limit, the same append succeeds and lands right after the
    // first line.
    ASSERT_TRUE(files.append(path, "0001,SECOND PACKET\r\n"));
    EXPECT_EQ(folder.read("FILE_PAQ.TMP"), "0001,FIRST\r\n0001,SECOND PACKET\r\n");
}
