// Everything the library shows its operator goes through this one interface: message
// boxes, the error display, beeps, window visibility, the count displays. It records the
// events for the console and for tests, and echoes them to standard output.
#pragma once

#include "core/limits.h"
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace iplib {

enum class Window {
    Main,
    LinkFiles,
    Bells,
    ErrorList,
    LibraryList,
    Translator,
    Bridges,
    MobileDevices,
    Test,
};
inline constexpr std::size_t WindowCount = static_cast<std::size_t>(Window::Test) + 1;

class Operator {
public:
    static constexpr std::size_t DisplayLimit = limits::OperatorDisplayLines;

    struct Event {
        std::string kind;  // "message", "error", "beep", "window", "info"
        std::string text;  // a message box's is "title: body"
        std::uint64_t sequence = 0;  // 1 for the first event ever recorded, counting on
        std::string title;           // a message box's title (empty for other kinds)
    };

    // echo: where events are printed (standard output in the program, null in tests).
    explicit Operator(std::ostream* echo = nullptr);

    // The error display of the main window: "NO ERROR" at first; emptied when it would
    // pass its limit. The newest line is the shown one.
    void addErrorLine(const std::string& line);
    const std::vector<std::string>& errorDisplay() const { return errorDisplay_; }
    std::string shownError() const;

    // The main window's message list (discovery, offered addresses and the like): newest
    // last, the oldest dropped beyond MessageListLimit. The operator empties it with a
    // double click; typing in it changes nothing.
    static constexpr std::size_t MessageListLimit = limits::OperatorMessageLines;
    void addMessage(const std::string& text);
    const std::deque<std::string>& messageList() const { return messages_; }
    void clearMessageList() { messages_.clear(); }

    void messageBox(const std::string& title, const std::string& text);
    void beep(int count = 1);
    void info(const std::string& text);

    void setVisible(Window w, bool visible);
    void setMinimised(bool minimised);
    bool visible(Window w) const;
    bool minimised() const { return minimised_; }

    std::string title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }

    // The last events, oldest first (bounded).
    const std::deque<Event>& events() const { return events_; }
    void clearEvents() { events_.clear(); }
    // How many events were ever recorded (the sequence number of the newest).
    std::uint64_t eventsRecorded() const { return recorded_; }

private:
    void record(std::string kind, std::string text, std::string title = {});

    std::ostream* echo_;
    std::vector<std::string> errorDisplay_;
    std::deque<Event> events_;
    std::deque<std::string> messages_;
    std::vector<bool> visible_;
    bool minimised_ = false;
    std::string title_;
    std::uint64_t recorded_ = 0;
};

}  // namespace iplib
