/*
 * Moves the terminal list between its file and the registry and reports problems through Logs.
 * load empties the registry and reads the header lines into auto_. Unless automatic addressing is
 * on, it then adds each stored terminal line back with a fresh state text. save writes the header
 * and every slot that is not a call-in slot in one atomic replace. The unreadable_ flag links the
 * two: a load that cannot read the file blocks saves for as long as that file exists.
 */
#include "core/terminal_list_file.h"

#include "core/text.h"

namespace iplib {

TerminalListFile::TerminalListFile(FileSystem& files, TerminalRegistry& registry, Logs& logs)
    : files_(files), registry_(registry), logs_(logs) {}

bool TerminalListFile::load() {
    // Slot 0's queue outlives the reload when the same terminal is still in slot 0; every
    // other slot starts afresh, so nothing queued for a slot can reach a terminal that
    // has moved into it. The old links close when their state goes.
    const int oldSlot0Number = registry_.empty() ? NO_SLOT : registry_.numberOf(0);
    auto oldStates = registry_.clearForReload();

    bool loaded = false;
    unreadable_ = false;
    if (files_.exists(path())) {
        LineReadLimits limits;
        // The 15 header lines plus the terminal lines; lines beyond are not returned but counted
        // in linesNotRead.
        limits.maxLines = 15 + MaxTerminalLines;
        limits.maxLineBytes = MaxLineBytes;
        std::size_t linesNotRead = 0;
        limits.linesPastMax = &linesNotRead;
        if (auto lines = files_.readLines(path(), limits)) {
            if (linesNotRead > 0)
                logs_.error("TERMINAL LIST TOO LONG, " + std::to_string(linesNotRead) + " LINES PAST THE " +
                                std::to_string(MaxTerminalLines) + " TERMINALS NOT READ: " + path(),
                            NO_TERMINAL_INDEX);
            loaded = true;
            // Missing header lines read as empty text instead of indexing past the end of a short
            // file.
            auto at = [&](std::size_t i) -> std::string { return i < lines->size() ? (*lines)[i] : std::string(); };
            auto_.keptNumber = text::numericValue(at(1));
            for (std::size_t i = 0; i < 12; ++i) auto_.selectors[i] = text::numericValue(at(2 + i)) != 0;
            auto_.autoIp = text::numericValue(at(14)) != 0;
            // With automatic addressing on, no terminal line is read and the registry stays empty.
            if (!auto_.autoIp) {
                for (std::size_t i = 15; i < lines->size() && i < 15 + MaxTerminalLines; ++i) {
                    const std::string& stored = (*lines)[i];
                    const std::size_t eq = stored.find('=');
                    if (eq == std::string::npos)
                        logs_.error("TERMINAL LINE WITHOUT \"=\", ITS NUMBER, ADDRESS AND PORT ARE LOST: line " +
                                        std::to_string(i + 1) + " of " + path() + ": " + stored.substr(0, 80),
                                    NO_TERMINAL_INDEX);
                    // The head keeps the text up to and including the first "=". For example
                    // "12,host,4001,=OK,+1,Ethernet" becomes "12,host,4001,=WAIT FOR THE
                    // ANSWER,+1,Ethernet". A line without "=" keeps only fields 5 and 6, after the
                    // state text.
                    const std::string head = eq == std::string::npos ? std::string() : stored.substr(0, eq + 1);
                    std::string line = head + "WAIT FOR THE ANSWER," + text::getField(stored, ",", 5) + "," +
                                       text::getField(stored, ",", 6);
                    // The cut happens after the state text has been added, so the stored line plus
                    // its new state fits MaxLoadedLineBytes.
                    if (line.size() > MaxLoadedLineBytes) {
                        logs_.error("TERMINAL LINE TOO LONG, ITS FIRST " + std::to_string(MaxLoadedLineBytes) +
                                        " BYTES KEPT: line " + std::to_string(i + 1) + " of " + path() + ": " +
                                        line.substr(0, 40),
                                    NO_TERMINAL_INDEX);
                        line.resize(MaxLoadedLineBytes);
                    }
                    registry_.addTerminal(line);
                }
            }
        } else {
            // The file is there but readLines gave nothing, so saves are refused from now on.
            unreadable_ = true;
            report("Unable to read the configuration from folder: " + path());
        }
    }
    // oldStates is checked first because front() needs an element. The states not moved are
    // destroyed when oldStates leaves scope.
    if (!oldStates.empty() && !registry_.empty() && oldSlot0Number != NO_SLOT && registry_.numberOf(0) == oldSlot0Number)
        registry_.state(0).transmit.queue = std::move(oldStates.front()->transmit.queue);
    return loaded;
}

bool TerminalListFile::save() {
    // While the flag is set and the file still exists, nothing is written. If the file has gone,
    // the flag is cleared and the save proceeds.
    if (unreadable_) {
        // Gone since: nothing left to keep.
        if (files_.exists(path())) {
            report("Configuration not saved, the unreadable file is kept: " + path());
            return false;
        }
        unreadable_ = false;
    }
    std::vector<std::string> out;
    // 15 header lines come before the terminal lines.
    out.reserve(registry_.count() + 15);
    out.push_back("VIDE");
    out.push_back(text::printedNumber(auto_.keptNumber));
    for (bool s : auto_.selectors) out.push_back(text::printedNumber(s ? 1 : 0));
    out.push_back(text::printedNumber(auto_.autoIp ? 1 : 0));
    // Call-in slots are left out of the file.
    for (std::size_t s = 0; s < registry_.count(); ++s)
        if (!registry_.isInternet(static_cast<int>(s))) out.push_back(registry_.line(static_cast<int>(s)));
    // Success needs both the atomic write to report true and the file to exist afterwards.
    if (files_.writeAtomic(path(), joinCrLf(out)) && files_.exists(path())) return true;
    report("Unable to save the configuration into folder: " + path());
    return false;
}

void TerminalListFile::report(const std::string& message) {
    logs_.error(message, NO_TERMINAL_INDEX);
    logs_.showError(message);
}

}  // namespace iplib
