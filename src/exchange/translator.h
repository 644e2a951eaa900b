// The command translator: an ordered table of search-and-replace pairs applied to every
// command line before it is dispatched, and the list of the last command lines
// dispatched, kept for the operator's diagnosis.
//
// translate(line), for each pair in table order, on the line as the earlier pairs left it:
//   - the search text (escapes decoded) is looked for, case-sensitive; an empty search
//     text never matches;
//   - with activity logging on, "REPLACE: [search] BY [replacement]" is logged;
//   - a replacement beginning with "PAQ:" leaves the line as it is and fabricates a packet
//     as if the terminal of the line's number had answered:
//       number (4 digits) "," STX "9" kind MMDDYY HHMMSS last-two-digits "01," value ",FF" ETX
//     kind being the character after "PAQ:" and value the decoded replacement after it.
//     The packet goes through the delivery sequence of a received packet (reactions, log
//     "FAKE PAQ:", packet file or spool). When the number has no terminal, or when the
//     packet would be fabricated while the reactions to an earlier fake packet are still
//     running deeper than MaxFakePacketDepth (a loop through the translator), no packet is
//     made, the error log says so, and the line goes on with the changes made so far
//     (later pairs are not applied);
//   - any other replacement replaces every occurrence (left to right, non-overlapping).
//
// The table is read from its two files when the library starts (see translation_table.h)
// and both files are replaced after every ADD and REMOVE.
//
// The last-commands list records, while recording is on (off at start), each dispatched
// line in its escaped form ("%N%" for bytes 1-31 and 127-255), except a line holding
// byte 177 or 189; the list holds at most 101 lines and is emptied before the 102nd.
#pragma once

#include "core/limits.h"
#include "core/logs.h"
#include "core/terminal_registry.h"
#include "exchange/translation_table.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace iplib {

class Translator {
public:
    static constexpr const char* FakePacketLogPrefix = "FAKE PAQ:";
    static constexpr int MaxFakePacketDepth = 4;
    static constexpr std::size_t MaxRecordedLines = limits::TranslatorRecordedLines;
    // Where fabricated packets go (the packet delivery sequence in the library).
    using FakePacketSink = std::function<void(int slot, const std::string& packet)>;

    // What the operator sees in the two edit fields.
    struct EditFields {
        std::string search;
        std::string replacement;
    };

    Translator(const TerminalRegistry& registry, Logs& logs, FileSystem& files, const Clock& clock);

    void setConfigFolder(std::string folder) { folder_ = std::move(folder); }
    void setFakePacketSink(FakePacketSink sink) { fakePacketSink_ = std::move(sink); }

    // Reads the table from its files (at start-up); what is left out is logged.
    void load();
    // SEARCH_REPLACE: the line changed in place.
    void translate(std::string& line);
    // ADD_TO_CMD_LAST.
    void addToLastCommands(const std::string& line);

    // The table as typed, in order.
    std::vector<TranslationPair> pairs() const;
    std::size_t pairCount() const { return entries_.size(); }
    // The main window's flag.
    bool holdsPairs() const { return !entries_.empty(); }

    // Operator actions.
    // "ADD": appends the pair and saves; false (and an error-log line) when a text cannot be
    // kept in a table file (a line-end byte, too long), the search text is empty, or the
    // table is full.
    bool add(const std::string& search, const std::string& replacement);
    // Selecting a pair (in either column): the edit fields show it.
    void selectPair(std::size_t index);
    std::optional<std::size_t> selectedPair() const { return selected_; }
    // "REMOVE": deletes the selected pair and saves; false when none is selected.
    bool removeSelected();
    // "COMMAND FROM YOUR SOFTWARE".
    void setRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_; }
    // "CLEAR" (or a double click on the list).
    void clearRecorded() { recorded_.clear(); }
    const std::vector<std::string>& recordedLines() const { return recorded_; }
    // Selecting a recorded line copies it into the search field.
    void selectRecordedLine(std::size_t index);
    const EditFields& editFields() const { return edit_; }
    // The help button's lines.
    static std::vector<std::string> helpLines();

private:
    struct Entry {
        TranslationPair typed;
        std::string search;       // decoded
        std::string replacement;  // decoded
        bool fakesPacket = false;
    };
    static Entry entryOf(TranslationPair pair);
    // False when the packet could not be made (the translation then stops).
    bool fakePacket(const std::string& line, const Entry& entry);
    void save();

    const TerminalRegistry& registry_;
    Logs& logs_;
    FileSystem& files_;
    const Clock& clock_;
    std::string folder_;
    FakePacketSink fakePacketSink_;
    std::vector<Entry> entries_;
    int fakeDepth_ = 0;
    bool recording_ = false;
    std::vector<std::string> recorded_;
    std::optional<std::size_t> selected_;
    EditFields edit_;
};

}  // namespace iplib
