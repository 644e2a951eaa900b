/*
 * Keeps the macro list, sends macros to terminals and drives the macro editor. The list is three
 * vectors kept at matching indexes (file names, names, association entries), read at first use by
 * ensureListed. Sends go through the dispatcher as "number,command" lines. Connect macros wait in
 * waiting_ and are drained by tick under a line budget. beforeDispatch, called for every line,
 * flushes a terminal's waiting macros first, and dispatchingFor_ stops a macro's own lines from
 * starting that flush again. Edits only set saveDue_, and tick writes the file and rebuilds the
 * associations.
 */
#include "exchange/macros.h"

#include "core/text.h"

#include <algorithm>

namespace iplib {
namespace {

// Both names are upper-cased, so "init" and "INIT" name the same macro.
bool sameName(const std::string& a, const std::string& b) { return text::toUpper(a) == text::toUpper(b); }

// A single-line field keeps its first line: a line end would move every later line of
// the file.
std::string firstLine(const std::string& typed) { return typed.substr(0, typed.find_first_of("\r\n")); }

}  // namespace

Macros::Macros(Dispatcher& dispatcher, FileSystem& files, Logs& logs, Operator& op)
    : dispatcher_(dispatcher), files_(files), logs_(logs), operator_(op), reader_(files, logs) {}

void Macros::ensureListed() {
    if (!listed_) reloadList();
}

void Macros::reloadList() {
    // The flag is set before the folder is read, so a failed or empty listing is not repeated at
    // every later use.
    listed_ = true;
    fileNames_.clear();
    names_.clear();
    std::size_t refused = 0;
    for (auto& file : files_.list(folder_, "*")) {
        if (!macro_file::isMacroFileName(file)) continue;
        // Macro files past MaxListed are counted for the log line but left out of all three
        // vectors.
        if (fileNames_.size() >= MaxListed) {
            ++refused;
            continue;
        }
        names_.push_back(macro_file::macroName(file));
        fileNames_.push_back(std::move(file));
    }
    if (refused)
        logs_.error("MACROS: " + std::to_string(refused) + " MACRO FILES PAST THE " + std::to_string(MaxListed) +
                        " FIRST NOT LISTED",
                    NO_TERMINAL_INDEX);
    rebuildAssociations();
}

void Macros::rebuildAssociations() {
    associations_.clear();
    for (const auto& file : fileNames_)
        associations_.push_back(macro_file::associationEntry(reader_.terminalsLine(folder_ + file)));
}

const std::vector<std::string>& Macros::names() {
    ensureListed();
    return names_;
}

const std::vector<std::string>& Macros::associations() {
    ensureListed();
    return associations_;
}

std::optional<std::string> Macros::pathOf(const std::string& name) {
    ensureListed();
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (sameName(names_[i], name)) return folder_ + fileNames_[i];
    // A file put in the folder after the list was read.
    for (const auto& file : files_.list(folder_, "*"))
        if (macro_file::isMacroFileName(file) && sameName(macro_file::macroName(file), name)) return folder_ + file;
    return std::nullopt;
}

void Macros::send(const std::string& number, const std::string& name) {
    const auto path = pathOf(name);
    std::shared_ptr<const std::vector<std::string>> commands;
    if (path) commands = reader_.commandsToSend(*path);
    // No such macro and an unreadable or refused file both end in this one log line.
    if (!commands) {
        logs_.error("MACRO NOT SENT, NO READABLE MACRO FILE: " + text::encodeEscapes(name) + " FOR " +
                        text::encodeEscapes(number),
                    NO_TERMINAL_INDEX);
        return;
    }
    if (logs_.activityOn()) logs_.activity("MACRO:" + name + " START");
    // The list is shared: a file rewritten while this runs does not change what is sent.
    for (const auto& command : *commands) {
        std::string line = number + "," + command;
        dispatcher_.dispatch(line);
    }
    if (logs_.activityOn()) logs_.activity("MACRO:" + name + " END");
}

void Macros::sendConnectMacros(std::int64_t number) {
    ensureListed();
    // A new link of the terminal drops whatever of its connect macros still waited.
    std::erase_if(waiting_, [&](const WaitingMacro& w) { return w.number == number; });
    // Entry fields are compared as four digits: terminal 12 matches "0012", and "*" matches every
    // terminal.
    const std::string digits = text::fourDigits(number);
    for (std::size_t i = 0; i < associations_.size(); ++i) {
        const auto fields = macro_file::associationFields(associations_[i]);
        if (std::none_of(fields.begin(), fields.end(), [&](const std::string& f) { return f == "*" || f == digits; }))
            continue;
        // The commands are taken now, so a waiting macro sends the file as it was at connect, even
        // if the file changes before the ticks reach it.
        auto commands = reader_.commandsToSend(folder_ + fileNames_[i]);
        if (!commands) {
            logs_.error("MACRO NOT SENT, NO READABLE MACRO FILE: " + text::encodeEscapes(names_[i]) + " FOR " + digits,
                        NO_TERMINAL_INDEX);
            continue;
        }
        waiting_.push_back({number, names_[i], std::move(commands), 0});
    }
}

bool Macros::dispatchSome(WaitingMacro& macro, std::size_t budget, std::size_t& dispatched) {
    const std::string digits = text::fourDigits(macro.number);
    // Its own lines must not bring this terminal's later macros forward.
    const auto outer = dispatchingFor_;
    dispatchingFor_ = macro.number;
    struct Restore {
        std::optional<std::int64_t>& slot;
        std::optional<std::int64_t> value;
        ~Restore() { slot = value; }
    } restore{dispatchingFor_, outer};
    // START is logged only at the first command, so a macro spread over several ticks logs START
    // once and END once.
    if (macro.next == 0 && logs_.activityOn()) logs_.activity("MACRO:" + macro.name + " START");
    const auto& commands = *macro.commands;
    for (; budget > 0 && macro.next < commands.size(); --budget, ++dispatched) {
        // next is advanced before the dispatch, so the log counts from 1: a refusal of the first
        // command reports "AT COMMAND 1".
        std::string line = digits + "," + commands[macro.next++];
        // Any result other than Queued stops the macro. Its caller has already taken it out of
        // waiting_, so the rest of its commands is dropped.
        if (dispatcher_.dispatch(line) != Dispatcher::Queued) {
            logs_.error("MACRO:" + text::encodeEscapes(macro.name) + " STOPPED FOR " + digits + " AT COMMAND " +
                            std::to_string(macro.next) + " OF " + std::to_string(commands.size()) +
                            ", THE TERMINAL TOOK NO COMMAND",
                        NO_TERMINAL_INDEX);
            return false;
        }
    }
    if (macro.next >= commands.size() && logs_.activityOn()) logs_.activity("MACRO:" + macro.name + " END");
    return true;
}

void Macros::beforeDispatch(const std::string& line) {
    if (waiting_.empty()) return;
    const std::string destination = text::getField(line, ",", 1);
    if (text::trim(destination) == "*") return;  // the broadcast queue keeps its own order
    const std::int64_t number = text::numericValue(destination);
    // Lines of the macro being dispatched for this terminal pass straight through.
    if (dispatchingFor_ == number) return;
    std::vector<WaitingMacro> first;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->number == number) {
            first.push_back(std::move(*it));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    // Taken out of the waiting list first: their own lines come back through here. One that
    // stops is logged; so is each after it.
    std::size_t dispatched = 0;
    // A SIZE_MAX budget sends all of them now, outside the tick's limit. The result is not needed,
    // because a stopped macro is already out of the list.
    for (auto& macro : first) dispatchSome(macro, SIZE_MAX, dispatched);
}

void Macros::sendToEntryFields(std::size_t index) {
    if (index >= associations_.size()) return;
    const std::string name = names_[index];
    // Each field is "*" or a four-digit number, passed to send as the number text.
    for (const auto& field : macro_file::associationFields(associations_[index])) send(field, name);
}

void Macros::initialiseAllTerminals() {
    ensureListed();
    for (std::size_t i = 0; i < associations_.size(); ++i) sendToEntryFields(i);
}

void Macros::test() {
    if (selected_) sendToEntryFields(*selected_);
}

bool Macros::add(const std::string& typedName) {
    ensureListed();
    // The limit is checked before the name, so at 30 macros even a valid name brings the message
    // box.
    if (names_.size() >= MaxCreated) {
        operator_.messageBox("Error !", "Maximum macros available is 30");
        return false;
    }
    const std::string name = text::trim(typedName);
    bool added = false;
    if (!name.empty()) {
        const std::string file = name + macro_file::Extension;
        const bool known = std::any_of(names_.begin(), names_.end(), [&](const auto& n) { return sameName(n, name); });
        if (!macro_file::usableName(file)) {
            logs_.error("MACRO NOT ADDED, NAME REFUSED: " + text::encodeEscapes(name), NO_TERMINAL_INDEX);
        } else if (!known && !files_.exists(folder_ + file)) {
            if (files_.writeAtomic(folder_ + file, macro_file::fileBytes("", macro_file::NewDescription, ""))) {
                names_.push_back(name);
                fileNames_.push_back(file);
                // The new macro's entry is empty and matches no terminal until its terminals line
                // is saved.
                associations_.push_back("");
                added = true;
            } else {
                logs_.error("MACRO NOT ADDED, FILE NOT WRITTEN: " + folder_ + file, NO_TERMINAL_INDEX);
            }
        }
    }
    // The last macro is selected even when nothing was added, so a known name does not select its
    // own macro.
    if (!names_.empty()) select(names_.size() - 1);
    return added;
}

bool Macros::removeSelected() {
    if (!selected_ || *selected_ >= fileNames_.size()) return false;
    const std::string path = folder_ + fileNames_[*selected_];
    // A failed removal is logged but the list is read again anyway, so a file still present shows
    // up again.
    if (!files_.remove(path)) logs_.error("MACRO FILE NOT REMOVED: " + path, NO_TERMINAL_INDEX);
    reader_.forget(path);
    selected_.reset();
    // Clearing the pending save and the editor keeps a scheduled save from writing the removed
    // file back.
    saveDue_ = false;
    editor_ = {};
    reloadList();
    if (!names_.empty()) select(0);
    return true;
}

void Macros::select(std::size_t index) {
    ensureListed();
    if (index >= fileNames_.size()) return;
    selected_ = index;
    const auto content = reader_.read(folder_ + fileNames_[index]);
    editor_ = {};
    if (content) {
        editor_.terminals = content->terminals;
        editor_.description = content->description;
        for (std::size_t i = 0; i < content->commands.size(); ++i)
            editor_.commands += (i ? "\r\n" : "") + content->commands[i];
    }
    // Saved once as it is, unless that would lose what could not be read back.
    saveDue_ = content && content->complete;
}

void Macros::editTerminals(const std::string& typed) {
    // A "*" anywhere in the typed text makes the whole field "*": "12,*" becomes "*".
    editor_.terminals = typed.find('*') != std::string::npos ? "*" : firstLine(typed);
    scheduleSave();
}

void Macros::editDescription(const std::string& typed) {
    editor_.description = firstLine(typed);
    scheduleSave();
}

void Macros::editCommands(const std::string& typed) {
    // The commands alone are checked against the file's size limit. A refused edit leaves the
    // editor's previous commands in place.
    if (typed.size() > macro_file::MaxFileBytes) {
        logs_.error("MACRO EDIT REFUSED, " + std::to_string(typed.size()) + " BYTES OF COMMANDS", NO_TERMINAL_INDEX);
        return;
    }
    editor_.commands = typed;
    scheduleSave();
}

void Macros::tick() {
    std::size_t dispatched = 0;
    while (dispatched < LinesPerTick && !waiting_.empty()) {
        // Out of the list while its lines go: a dispatch may come back through beforeDispatch.
        WaitingMacro macro = std::move(waiting_.front());
        waiting_.pop_front();
        const bool queued = dispatchSome(macro, LinesPerTick - dispatched, dispatched);
        // An unfinished macro goes back to the front, so the next tick continues it before the
        // others. With 1000 lines a tick, a macro of 2500 commands takes three ticks: 1000, 1000
        // and 500. A macro that finishes early leaves the rest of the budget to the next one.
        if (queued && macro.next < macro.commands->size()) waiting_.push_front(std::move(macro));
    }
    if (saveDue_) save();
}

void Macros::save() {
    // The flag is cleared first, so a failed write is logged once and not tried again at every
    // tick.
    saveDue_ = false;
    if (!selected_ || *selected_ >= fileNames_.size()) return;
    const std::string path = folder_ + fileNames_[*selected_];
    if (!files_.writeAtomic(path, macro_file::fileBytes(editor_.terminals, editor_.description, editor_.commands)))
        logs_.error("MACRO FILE NOT SAVED: " + path, NO_TERMINAL_INDEX);
    // Forgetting the cached commands makes the next send read the file as it was just saved.
    reader_.forget(path);
    rebuildAssociations();
}

std::vector<std::string> Macros::helpLines() {
    return {"To call a macro command via LINK FILE use this syntax: TERMINAL_NUMBER,MACRO:MacroName",
            "* mean all terminals", "To add comment use this syntax: ' Comment here !"};
}

}  // namespace iplib
