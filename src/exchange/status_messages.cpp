/*
 * Queues status-message lines and appends them to the message file in arrival order, retrying a
 * failed write until the line has waited RetryWindowMs since its first try. Both add and tick go
 * through flush, which writes from the front of the queue and stops at the first failure. A drop,
 * or a successful write, goes through setFolderError, which reports only a change of state.
 */
#include "exchange/status_messages.h"

#include "core/terminal_registry.h"

namespace iplib {

StatusMessages::StatusMessages(LinkFiles& linkFiles, const Clock& clock, Logs& logs)
    : linkFiles_(linkFiles), clock_(clock), logs_(logs) {}

void StatusMessages::add(const std::string& line) {
    const std::int64_t nowMs = clock_.now().epochMilliseconds();
    // The cap is checked before queueing, so a refused line is never written, even after older
    // lines clear.
    if (waiting_.size() >= MaxWaiting) {
        drop(line, "STATUS MESSAGE DROPPED, " + std::to_string(MaxWaiting) + " WAITING ALREADY: ");
        return;
    }
    waiting_.push_back({line, nowMs});
    flush(nowMs);
}

void StatusMessages::tick(const DateTime& now) {
    if (!waiting_.empty()) flush(now.epochMilliseconds());
}

void StatusMessages::flush(std::int64_t nowMs) {
    while (!waiting_.empty()) {
        Waiting& first = waiting_.front();
        // A clock set back starts the window again rather than holding the message for
        // as long as it jumped.
        if (nowMs < first.firstTryMs) first.firstTryMs = nowMs;
        // Example: a line first tried at 1000 ms that keeps failing is retried at each tick until
        // 2500 ms, where this check drops it.
        if (nowMs - first.firstTryMs >= RetryWindowMs) {
            const std::string line = std::move(first.line);
            waiting_.pop_front();
            drop(line, "STATUS MESSAGE NOT WRITTEN WITHIN " + std::to_string(RetryWindowMs) + " ms, DROPPED: ");
            continue;
        }
        std::string line = first.line;
        // A failure leaves the line at the front, and every line behind it waits too.
        if (linkFiles_.fileWrite(LinkFileId::Messages, line) != 1) return;  // again at the next tick
        waiting_.pop_front();
        setFolderError(false);
    }
}

void StatusMessages::drop(const std::string& line, const std::string& why) {
    setFolderError(true);
    logs_.error(why + line, NO_TERMINAL_INDEX);
}

void StatusMessages::setFolderError(bool on) {
    if (on == folderError_) return;
    folderError_ = on;
    const std::string text = on ? std::string(FolderErrorText) : std::string("Writing to this folder works again");
    logs_.error(text + " (" + linkFiles_.linkFolder() + ")", NO_TERMINAL_INDEX);
    logs_.showError(text);
}

}  // namespace iplib
