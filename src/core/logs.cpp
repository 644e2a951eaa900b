/*
 * Writes three dated log files in the configuration folder and keeps a bounded in-memory list of
 * error lines. activity escapes its text, reads the clock once to pick the file and stamp the
 * line, and puts the start block in front of the first line of each day's file. error builds one
 * line from the registry's number and socket address for the slot, counts it, and writes it to the
 * file only when the error switch is on. The line is also echoed when a stream is set and always
 * joins the error list.
 */
#include "core/logs.h"

#include <algorithm>
#include <ostream>

#include "core/text.h"

namespace iplib {

Logs::Logs(FileSystem& files, const Clock& clock, Operator& op, const TerminalRegistry& registry)
    : files_(files), clock_(clock), operator_(op), registry_(registry) {}

void Logs::setAll(bool on) {
    activityOn_ = errorOn_ = delayOn_ = on;
}

// Raising activityOn_ first lets activity(), which returns at once when the switch is off, write
// the start line even if logging was off. setAll then sets all three switches.
void Logs::operatorSwitch(bool on) {
    if (on) {
        activityOn_ = true;
        activity("STR: [Start LOG ON]" + operator_.title());
    }
    setAll(on);
}

std::string Logs::datedPath(const char* prefix, const DateTime& now) const {
    return folder_ + prefix + now.ddmmyyyy() + ".LOG";
}
std::string Logs::activityPath() const { return datedPath("VSK_", clock_.now()); }
std::string Logs::errorPath() const { return datedPath("ERR_", clock_.now()); }
std::string Logs::delayPath() const { return datedPath("DELAYS_", clock_.now()); }

std::string Logs::startBlock() const {
    std::string block = "STR: [Start LOG]---------------" + operator_.title() + "\r\n";
    if (startBlockBody_)
        for (const auto& l : startBlockBody_()) block += l + "\r\n";
    block += "STR: --------------------------\r\n";
    return block;
}

void Logs::activity(const std::string& message) {
    if (!activityOn_) return;
    // CR and LF are replaced before encodeEscapes runs, so they show as [CR] and [LF] rather than
    // in the general escape form.
    std::string shown = text::replaceAll(text::replaceAll(message, "\r", "[CR]"), "\n", "[LF]");
    shown = text::encodeEscapes(shown);
    const DateTime now = clock_.now();
    const std::string path = datedPath("VSK_", now);
    std::string write;
    // The file does not exist yet only for the first line of a day (or after the file was
    // removed), so each file opens with exactly one start block.
    if (!files_.exists(path)) write = startBlock();
    write += now.hhmmss() + " " + shown + "\t\r\n";
    files_.append(path, write);
}

void Logs::error(const std::string& message, int slot) {
    std::string address;
    if (registry_.hasSlot(slot)) {
        const auto& socket = registry_.state(slot).link.socket;
        if (socket) address = socket->remoteAddress();
    }
    ++errorsLogged_;
    // A slot that has no number, including a slot outside the registry's table, is stamped 9999.
    const int number = registry_.numberOf(slot);
    const DateTime now = clock_.now();
    const std::string line = text::fourDigits(number == NO_SLOT ? 9999 : number) + " " + now.hhmmss() +
                             " " + address + "\t" + message + "\t";
    if (errorOn_) files_.append(datedPath("ERR_", now), line + "\r\n");
    // The substr drops the trailing tab from the echoed copy.
    if (echo_) *echo_ << "[error-log] " << line.substr(0, line.size() - 1) << "\n" << std::flush;
    // The whole list is emptied once it holds ErrorListLimit lines, so the new line then stands
    // alone.
    if (errorList_.size() >= ErrorListLimit) errorList_.clear();
    errorList_.push_back(line);
}

void Logs::showError(const std::string& message) {
    operator_.addErrorLine(clock_.now().hhmmss() + " :" + message);
}

std::string Logs::helpText() const {
    return "If the file C:\\LOG_ALL_VESKAL.TXT exist then all log activate at startup\r\n\r\n"
           "LOG ACTIVITY = " + activityPath() + "\r\nLOG ERRORS = " + errorPath() +
           "\r\nLOG DELAYSTIES = " + delayPath();
}

void Logs::sortErrorList(const std::function<bool(const std::string&, const std::string&)>& before) {
    // stable_sort keeps lines that the order sees as equal in their present relative order.
    std::stable_sort(errorList_.begin(), errorList_.end(), before);
}

}  // namespace iplib
