/*
 * Reads a list file within byte, line-count and line-length limits and watches it for change
 * through a stamp of modification time and size. readListFile takes the stamp before and after
 * reading and reports ChangedWhileRead when the two differ, so lines caught during a write are not
 * handed on. ListFileWatch reads only when the stamp differs from the last one read or refused,
 * logs each refusal under the list's name and returns the lines on success; periodDue is a
 * separate steady-clock timer, which a change during reading brings forward.
 */
#include "automation/list_file.h"

namespace iplib {
namespace {

// A file full of overlong lines would otherwise give one error line for each of them.
constexpr std::size_t LongLinesNamed = 10;
// A change during reading sets the timer this far ahead, sooner than a full period when the period
// is longer.
constexpr std::int64_t RetryAfterChangeMs = 1000;

}  // namespace

std::optional<ListFileStamp> listFileStamp(FileSystem& files, const std::string& path) {
    const auto modified = files.modificationTime(path);
    const auto size = files.size(path);
    // Both parts are needed; if either cannot be taken there is no stamp.
    if (!modified || !size) return std::nullopt;
    return ListFileStamp{*modified, *size};
}

ListFileRead readListFile(FileSystem& files, const std::string& path, const ListFileLimits& limits) {
    ListFileRead result;
    // A missing file returns at once, with no stamp and no lines.
    if (!files.exists(path)) return result;
    result.stamp = listFileStamp(files, path);
    if (!result.stamp) {
        result.outcome = ListFileRead::Outcome::Unreadable;
        return result;
    }
    // The size is checked before reading, so an oversized file is not read at all.
    if (result.stamp->size > limits.maxBytes) {
        result.outcome = ListFileRead::Outcome::TooLarge;
        result.refusals.push_back(path + " is " + std::to_string(result.stamp->size) + " bytes, more than " +
                                  std::to_string(limits.maxBytes) + ": not read");
        return result;
    }

    // One line and one byte more than kept, so that what is too long shows as such.
    LineReadLimits lineLimits;
    lineLimits.maxLines = limits.maxLines + 1;
    lineLimits.maxLineBytes = limits.maxLineBytes + 1;
    auto lines = files.readLines(path, lineLimits);
    if (!lines) {
        result.outcome = ListFileRead::Outcome::Unreadable;
        return result;
    }
    if (lines->size() > limits.maxLines) {
        // With maxLines 1000 up to 1001 lines come back; 1001 means the file is longer, and the
        // extra one is cut here.
        lines->resize(limits.maxLines);
        result.refusals.push_back(path + " has more than " + std::to_string(limits.maxLines) +
                                  " lines: only the first " + std::to_string(limits.maxLines) + " are read");
    }
    std::size_t longLines = 0;
    result.lines.reserve(lines->size());
    for (std::size_t i = 0; i < lines->size(); ++i) {
        std::string& line = (*lines)[i];
        if (line.size() > limits.maxLineBytes) {
            // Every long line is counted but only the first ten are named: 14 give ten lines and
            // "4 more lines".
            if (++longLines <= LongLinesNamed)
                result.refusals.push_back("line " + std::to_string(i + 1) + " of " + path + " is longer than " +
                                          std::to_string(limits.maxLineBytes) + " bytes: left out");
            continue;
        }
        result.lines.push_back(std::move(line));
    }
    if (longLines > LongLinesNamed)
        result.refusals.push_back(std::to_string(longLines - LongLinesNamed) + " more lines of " + path +
                                  " longer than " + std::to_string(limits.maxLineBytes) + " bytes left out");

    const auto after = listFileStamp(files, path);
    // If the stamp can no longer be taken, after is empty and counts as changed.
    result.outcome = after == result.stamp ? ListFileRead::Outcome::Read : ListFileRead::Outcome::ChangedWhileRead;
    return result;
}

ListFileWatch::ListFileWatch(FileSystem& files, const Clock& clock, Logs& logs, std::string listName,
                             ListFileLimits limits, std::int64_t periodMs)
    : files_(files), clock_(clock), logs_(logs), listName_(std::move(listName)), limits_(limits),
      periodMs_(periodMs) {}

std::optional<std::vector<std::string>> ListFileWatch::readIfChanged(const std::string& path) {
    const auto current = listFileStamp(files_, path);
    // A file whose stamp cannot be taken is still passed on, so its outcome is reported. Matching
    // the refused stamp keeps an oversized file from being tried and logged again until it
    // changes.
    if (current && (stamp_ == current || refusedStamp_ == current)) return std::nullopt;

    ListFileRead read = readListFile(files_, path, limits_);
    for (const auto& refusal : read.refusals) logs_.error(listName_ + ": " + refusal, NO_TERMINAL_INDEX);
    switch (read.outcome) {
        case ListFileRead::Outcome::Missing:
            return std::nullopt;
        case ListFileRead::Outcome::Unreadable:
            logs_.error(listName_ + ": " + path + " cannot be read; the list in force stays", NO_TERMINAL_INDEX);
            return std::nullopt;
        case ListFileRead::Outcome::TooLarge:
            // The refused stamp is remembered so the same file is skipped until it changes.
            refusedStamp_ = read.stamp;
            return std::nullopt;
        case ListFileRead::Outcome::ChangedWhileRead:
            logs_.error(listName_ + ": " + path + " changed while it was read; the list in force stays until it is "
                                                  "read again",
                        NO_TERMINAL_INDEX);
            // stamp_ is left as it was, so the next call reads the file again.
            nextDueMs_ = clock_.steadyMilliseconds() + RetryAfterChangeMs;
            return std::nullopt;
        case ListFileRead::Outcome::Read:
            break;
    }
    stamp_ = read.stamp;
    // A successful read clears any earlier refusal.
    refusedStamp_.reset();
    return std::move(read.lines);
}

void ListFileWatch::forgetStamp() {
    // With no stamps kept, the next readIfChanged reads the file even when it is unchanged.
    stamp_.reset();
    refusedStamp_.reset();
}

bool ListFileWatch::periodDue() {
    const std::int64_t now = clock_.steadyMilliseconds();
    // The first call only arms the timer, so the first true comes one period later.
    if (!nextDueMs_) {
        nextDueMs_ = now + periodMs_;
        return false;
    }
    if (now < *nextDueMs_) return false;
    // The next time is counted from now, not from the one missed, so late calls do not fire in a
    // burst.
    nextDueMs_ = now + periodMs_;
    return true;
}

}  // namespace iplib
