/*
 * Records each action shown to the operator as a numbered event in a bounded deque, printing it
 * first when an echo stream is set. Every public action ends in record(). Alongside the events it
 * keeps the error display, which is emptied when full, and the message list and event list, which
 * drop their oldest entry. It also keeps each window's visibility and the minimised flag.
 */
#include "core/operator.h"

#include "core/limits.h"

#include <ostream>

namespace iplib {
namespace {
constexpr std::size_t EventLimit = limits::OperatorEvents;
// Names windows for the event text; a value outside the enumeration gives "?".
const char* windowName(Window w) {
    switch (w) {
        case Window::Main: return "main";
        case Window::LinkFiles: return "link files";
        case Window::Bells: return "bells";
        case Window::ErrorList: return "error list";
        case Window::LibraryList: return "library list";
        case Window::Translator: return "translator";
        case Window::Bridges: return "bridges";
        case Window::MobileDevices: return "mobile devices";
        case Window::Test: return "test";
    }
    return "?";
}
}  // namespace

// One flag per Window, all hidden except Main.
Operator::Operator(std::ostream* echo) : echo_(echo), visible_(WindowCount, false) {
    visible_[static_cast<int>(Window::Main)] = true;
}

void Operator::addErrorLine(const std::string& line) {
    // Reaching DisplayLimit clears every line, so the new line becomes the only one and is the
    // shown one.
    if (errorDisplay_.size() >= DisplayLimit) errorDisplay_.clear();
    errorDisplay_.push_back(line);
    record("error", line);
}

std::string Operator::shownError() const { return errorDisplay_.empty() ? "NO ERROR" : errorDisplay_.back(); }

void Operator::addMessage(const std::string& text) {
    messages_.push_back(text);
    // Push and then pop, so the list never holds more than MessageListLimit entries once a call
    // returns.
    if (messages_.size() > MessageListLimit) messages_.pop_front();
    record("info", text);
}

void Operator::messageBox(const std::string& title, const std::string& text) { record("message", title + ": " + text, title); }

// A count of zero or less records nothing; each beep is its own event.
void Operator::beep(int count) {
    for (int i = 0; i < count; ++i) record("beep", "");
}

void Operator::info(const std::string& text) { record("info", text); }

void Operator::setVisible(Window w, bool visible) {
    auto i = static_cast<std::size_t>(w);
    // Setting a window to the state it already has records no event.
    if (visible_[i] == visible) return;
    visible_[i] = visible;
    record("window", std::string(windowName(w)) + (visible ? " shown" : " hidden"));
}

void Operator::setMinimised(bool minimised) {
    if (minimised_ == minimised) return;
    minimised_ = minimised;
    record("window", minimised ? "main minimised" : "main restored");
}

bool Operator::visible(Window w) const { return visible_[static_cast<std::size_t>(w)]; }

void Operator::record(std::string kind, std::string text, std::string title) {
    if (echo_) *echo_ << "[" << kind << "] " << text << "\n" << std::flush;
    // recorded_ is raised before use, so the first event gets sequence 1; it keeps counting when
    // old events are dropped or cleared.
    events_.push_back({std::move(kind), std::move(text), ++recorded_, std::move(title)});
    if (events_.size() > EventLimit) events_.pop_front();
}

}  // namespace iplib
