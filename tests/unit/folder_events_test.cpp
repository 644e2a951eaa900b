/*
 * Tests the inotify side of folder watching without a live watch. parseFolderEvents is fed
 * hand-built buffers laid out as the kernel writes them. remoteFileSystemName maps filesystem type
 * numbers to names, and watchEndReason decides which event masks end a watch. The record helper
 * lets the parser's padding and bounds handling be driven byte by byte.
 */
#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/inotify.h>

using iplib::FolderEvent;
using iplib::parseFolderEvents;

namespace {

// Records laid out as the kernel does: header, then the name padded with NULs.
std::string record(std::uint32_t mask, const std::string& name, std::uint32_t paddedLength) {
    inotify_event header{};
    header.wd = 1;
    header.mask = mask;
    header.len = paddedLength;
    // The raw header bytes come first; len then tells the parser how many name bytes follow, NUL
    // padding included.
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    std::string padded = name;
    padded.resize(paddedLength, '\0');
    return bytes + padded;
}

TEST(FolderEvents, CutsRecordsWithPaddedNamesAndFolderEventsWithoutName) {
    // Names of 12 and 11 bytes are padded to 16, and the last record has len 0 because it carries
    // no name.
    const std::string buffer = record(IN_CREATE, "FILE_COM.TMP", 16) + record(IN_MOVED_TO, "FILE_COM.OK", 16) +
                               record(IN_DELETE_SELF, "", 0);
    const auto events = parseFolderEvents(buffer.data(), buffer.size());
    ASSERT_EQ(events.size(), 3u);
    // The parser strips the padding NULs, so the names compare equal to the unpadded text.
    EXPECT_EQ(events[0].name, "FILE_COM.TMP");
    EXPECT_EQ(events[0].mask, static_cast<std::uint32_t>(IN_CREATE));
    EXPECT_EQ(events[1].name, "FILE_COM.OK");
    EXPECT_EQ(events[2].name, "");
}

TEST(FolderEvents, TruncatedOrLyingRecordsEndTheListWithoutReadingPastTheBuffer) {
    const std::string good = record(IN_CREATE, "A", 4);
    // Each buffer is a good record followed by a broken one. The third overwrites bytes 12 to 15,
    // the len field after wd, mask and cookie. The parser must keep the good record and stop at
    // the broken one.
    const std::string cases[] = {
        good + record(IN_CREATE, "B", 4).substr(0, 10),                 // header cut short
        good + record(IN_CREATE, "B", 4).substr(0, sizeof(inotify_event) + 2),  // name cut short
        good + record(IN_CREATE, "", 0).replace(12, 4, "\xff\xff\xff\x7f", 4),  // len far too large
    };
    for (const auto& buffer : cases) {
        const auto events = parseFolderEvents(buffer.data(), buffer.size());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "A");
    }
    // A null buffer of length zero yields no events.
    EXPECT_TRUE(parseFolderEvents(nullptr, 0).empty());
}

TEST(FolderEvents, NetworkFileSystemsAreKnownAndLocalOnesAreNot) {
    const struct {
        std::int64_t type;
        const char* name;  // nullptr: local
    } cases[] = {
        {0x6969, "NFS"},      {0xFF534D42, "CIFS"}, {0xFE534D42, "SMB2"}, {0x517B, "SMB"},
        {0x01021997, "9P"},   {0x65735546, "FUSE"}, {0xEF53, nullptr},     // ext4
        {0x01021994, nullptr},  // tmpfs
        {0x58465342, nullptr},  // xfs
        {static_cast<std::int64_t>(static_cast<std::int32_t>(0xFF534D42)), "CIFS"},  // sign-extended f_type
    };
    // Each type number is paired with the expected name, or with nullptr where it must count as
    // local. The last case widens 0xFF534D42 as a negative 32-bit value, as a signed f_type would
    // be, and it must still give CIFS.
    for (const auto& c : cases) {
        const auto name = iplib::remoteFileSystemName(c.type);
        if (c.name)
            EXPECT_EQ(name, std::optional<std::string>(c.name)) << std::hex << c.type;
        else
            EXPECT_FALSE(name) << std::hex << c.type;
    }
}

TEST(FolderEvents, OverflowAndTheFolderGoingEndTheWatchOrdinaryChangesDoNot) {
    const struct {
        std::uint32_t mask;
        bool ends;
    } cases[] = {
        {IN_Q_OVERFLOW, true}, {IN_DELETE_SELF, true}, {IN_MOVE_SELF, true}, {IN_UNMOUNT, true},
        {IN_IGNORED, true},    {IN_CREATE, false},     {IN_MOVED_TO, false}, {IN_MOVED_FROM, false},
        {IN_DELETE, false},    {IN_CLOSE_WRITE, false},
    };
    // Overflow and events about the watched folder itself end the watch; events about files inside
    // it do not.
    for (const auto& c : cases)
        EXPECT_EQ(iplib::watchEndReason(FolderEvent{c.mask, "x"}).has_value(), c.ends) << std::hex << c.mask;
}

}  // namespace
