// A macro file, "<name>.MAC" in the configuration folder, lines ended by CR LF:
//   line 1     the terminals it is sent to when their link is established: numbers
//              separated by commas, or "*" for every terminal;
//   line 2     a description;
//   lines 3-5  empty (ignored when read);
//   line 6...  the commands, one a line, without the terminal number; "%7%" stands for
//              byte 7; a line whose first character after trimming is "'" is a comment;
//              empty lines are skipped. At most MaxCommandLines are read.
//
// The reading is pure (lines in, content out) so that any bytes a site puts in a macro
// file give a clear result; MacroFileReader adds the bounded file access and a cache of
// each file's sendable commands, kept while the file's size and modification time stay,
// so that a macro sent at every connection is not read and parsed every time.
#pragma once

#include "core/limits.h"
#include "core/logs.h"
#include "platform/file_system.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iplib {

struct MacroContent {
    std::string terminals;            // line 1
    std::string description;          // line 2
    std::vector<std::string> commands;  // lines 6 on, as written
    // False when the file held lines that were left out (too long, past the limit): a
    // save of this content would lose them.
    bool complete = true;
};

namespace macro_file {

inline constexpr const char* Extension = ".MAC";
inline constexpr const char* NewDescription = "Macro description ...";
inline constexpr std::size_t HeaderLines = 5;
inline constexpr std::size_t MaxCommandLines = limits::MacroCommands;
// As long as a line of the command file may be.
inline constexpr std::size_t MaxLineBytes = limits::MacroLineBytes;
// A file larger than this is refused whole: 5000 commands of 800 bytes.
inline constexpr std::uint64_t MaxFileBytes = limits::MacroFileBytes;

// The content of a file's lines (line ends removed); commands past MaxCommandLines are left out.
MacroContent parse(const std::vector<std::string>& lines);
// The commands as they are sent: trimmed, comments and empty lines left out, escapes decoded.
std::vector<std::string> sendable(const std::vector<std::string>& commands);
// The file's bytes for a content: line 1, line 2, three empty lines, then the commands
// text as the operator typed it (lines joined with CR LF).
std::string fileBytes(const std::string& terminals, const std::string& description, const std::string& commandsText);

// The association entry of a terminals line: each comma field in turn, up to the first
// empty one, as "*," for "*" or as its numeric value in four digits and "," ("12, 5"
// gives "0012,0005,").
std::string associationEntry(const std::string& terminalsLine);
// The fields of an entry ("0012,0005," gives "0012" and "0005").
std::vector<std::string> associationFields(const std::string& entry);

// Whether a file name is a macro's (ends with ".MAC" in any letter case, with a name before it).
bool isMacroFileName(const std::string& fileName);
// The macro name of such a file name (the file name without its last four characters).
std::string macroName(const std::string& fileName);
// Whether a typed name can name a file of the configuration folder (no "/", no control
// byte, not "." or "..").
bool usableName(const std::string& name);

}  // namespace macro_file

// Reads macro files within bounds (file size, line length, line count), logging what it
// refuses, and keeps the sendable commands of each file it has read.
class MacroFileReader {
public:
    // Commands kept for all files together; past it the cache starts again empty.
    static constexpr std::size_t MaxCachedBytes = limits::MacroCacheBytes;

    MacroFileReader(FileSystem& files, Logs& logs) : files_(files), logs_(logs) {}

    // The whole content, for the editor; nullopt when missing, refused or unreadable.
    std::optional<MacroContent> read(const std::string& path);
    // Line 1 alone.
    std::string terminalsLine(const std::string& path);
    // The commands as they are sent, from the cache while the file is unchanged; null
    // when the file is missing, refused or unreadable.
    std::shared_ptr<const std::vector<std::string>> commandsToSend(const std::string& path);
    // A file the library has just written or removed.
    void forget(const std::string& path);

private:
    std::optional<std::vector<std::string>> readLines(const std::string& path, std::size_t maxLines,
                                                      bool* complete = nullptr);

    struct Cached {
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        std::shared_ptr<const std::vector<std::string>> commands;
        std::size_t bytes = 0;
    };
    FileSystem& files_;
    Logs& logs_;
    std::map<std::string, Cached> cache_;
    std::size_t cachedBytes_ = 0;
};

}  // namespace iplib
