// "TCPIP.CFG", the terminal list of the configuration folder:
//   line 1      "VIDE" (ignored)
//   line 2      a number kept and written back (default 10)
//   lines 3-14  the twelve digit selectors of the automatic address configuration (0/1)
//   line 15     the automatic address configuration flag (0/1)
//   line 16 on  one terminal line per slot; call-in ("Internet") slots are not written.
// Numbers are written with a blank before a non-negative value and a blank after it.
//
// A list file that exists but cannot be read is never replaced: the load says so ("Unable
// to read the configuration from folder: ..." in the error log and display) and leaves
// the registry empty, and every save is refused (with an error line) until a load reads
// the file again or the file is gone. The library runs on meanwhile with the terminals it
// is given, so that the site's list is still there once the file can be read.
#pragma once

#include "core/limits.h"
#include "core/logs.h"
#include "core/terminal_registry.h"
#include "platform/file_system.h"

#include <array>
#include <string>

namespace iplib {

struct AutoConfigSettings {
    std::int64_t keptNumber = 10;
    std::array<bool, 12> selectors{};
    bool autoIp = false;  // SW_AUTO_IP: terminals come from discovery, none is read
};

class TerminalListFile {
public:
    static constexpr std::size_t MaxTerminalLines = limits::TerminalListLines;
    // Terminal lines are short; a longer line keeps its first bytes. A loaded line (with
    // its state text "=WAIT FOR THE ANSWER", which may be longer than the stored one) is
    // kept within MaxLoadedLineBytes, and the commas that complete its six fields fit in
    // what is left: every line the list saves is read back whole. A line cut so is named
    // in the error log.
    static constexpr std::size_t MaxLineBytes = limits::TerminalListLineBytes;
    static constexpr std::size_t MaxLoadedLineBytes = MaxLineBytes - 8;

    TerminalListFile(FileSystem& files, TerminalRegistry& registry, Logs& logs);

    void setConfigFolder(std::string folder) { folder_ = std::move(folder); }
    std::string path() const { return folder_ + "TCPIP.CFG"; }

    // LOAD_CONFIG without the connection attempts: rebuilds the registry from the file.
    // Loaded lines get the state text "=WAIT FOR THE ANSWER". False when there is no file
    // or it cannot be read.
    bool load();
    // SAVE_CONFIG: replaces the file atomically; on failure writes "Unable to save the
    // configuration into folder: ..." to the error log and display. Refused while the
    // file last failed to load. The registry is never changed by a save.
    bool save();
    // True from a load that found the file but could not read it until a load that reads it.
    bool unreadable() const { return unreadable_; }

    AutoConfigSettings& autoConfig() { return auto_; }
    const AutoConfigSettings& autoConfig() const { return auto_; }

private:
    // One line in the error log and the same text in the error display.
    void report(const std::string& message);

    FileSystem& files_;
    TerminalRegistry& registry_;
    Logs& logs_;
    std::string folder_;
    AutoConfigSettings auto_;
    bool unreadable_ = false;
};

}  // namespace iplib
