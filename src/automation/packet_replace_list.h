// The packet search-and-replace list: the first value of every packet (a badge number,
// typically) reaches the customer's software as another value, from pairs in
// "SEARCH_REPLACE_PAQ.TXT" in the configuration folder.
//
// File: each line is upper-cased and trimmed; empty lines and lines starting with "'" are
// skipped, and so is a line without a comma (it names no replacement); a kept line is
// "search,replacement" (further fields ignored). At most 15000 lines are read.
//
// Apply: key = the packet line's third comma field, upper-cased and trimmed; the first
// pair whose search value equals the key exactly gives the new value, its replacement
// padded with spaces to the width of the incoming field (a longer replacement is written
// whole: the packet is never cut or lost). The activity log gets
// "NNNN REPLACE PAQ [key] BY [value] PAQ:" + the line after replacement. A line without
// a third field is left alone.
//
// Loading: at start-up, then every 15 s when the file's stamp changed; "Synchronize now"
// reads it at once. A missing file stops the periodic load for the rest of the run and
// the list already loaded stays in use; a later "Synchronize now" that finds the file
// starts it again. A file that cannot be read, is refused for its size or changes while
// it is read leaves the list in force as it was, and the next load reads it again.
#pragma once

#include "core/limits.h"
#include "automation/list_file.h"
#include "core/logs.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace iplib {

// The pairs of the file, with the first pair of each search value found at once.
class PacketReplacePairs {
public:
    static PacketReplacePairs fromLines(const std::vector<std::string>& lines,
                                        std::vector<std::string>* refusals = nullptr);

    bool empty() const { return kept_.empty(); }
    // The kept lines, upper-cased and trimmed, in file order.
    const std::vector<std::string>& kept() const { return kept_; }

    // Rewrites the line's first value when a pair matches; the activity-log text of the
    // replacement, or nothing when the line was left alone.
    std::optional<std::string> apply(std::string& line) const;

private:
    std::vector<std::string> kept_;
    std::unordered_map<std::string, std::string> replacementOf_;
};

class PacketReplaceList {
public:
    static constexpr const char* FileName = "SEARCH_REPLACE_PAQ.TXT";
    static constexpr std::int64_t ReloadPeriodMs = 15000;
    static constexpr ListFileLimits Limits{limits::PacketReplaceListBytes, limits::ListFileLines, limits::PacketReplaceLineBytes};

    PacketReplaceList(FileSystem& files, const Clock& clock, Logs& logs);

    void setConfigFolder(std::string folder) { folder_ = std::move(folder); }

    // TIM_SEARCH_REPLACE_PAQ and the start-up load.
    void load();
    // The operator's "Synchronize now".
    void synchronizeNow();
    // Called at every main-cycle tick: loads when the reload period has passed.
    void tick();
    // The FILE_WRITE transformation.
    void apply(std::string& line);

    bool reloading() const { return reloading_; }
    // What the operator sees: the kept lines, the file's path (once shown) and the hint of
    // "Synchronize now" (time and date of the last load).
    const std::vector<std::string>& shownList() const { return pairs_.kept(); }
    const std::string& shownPath() const { return shownPath_; }
    const std::string& synchronizeHint() const { return hint_; }

    std::string path() const { return folder_ + FileName; }

private:
    FileSystem& files_;
    const Clock& clock_;
    Logs& logs_;
    std::string folder_;

    ListFileWatch watch_;
    PacketReplacePairs pairs_;
    std::string shownPath_;
    std::string hint_;
    bool reloading_ = true;
};

}  // namespace iplib
