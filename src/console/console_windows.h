// Every window of the console, made for one library. A subsystem that brings a window
// adds its module here (console_windows.cpp: a member and its place in the list); the
// rest of the console only sees the list.
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "platform/clock.h"

#include <memory>
#include <vector>

namespace iplib::console {

class ConsoleWindows {
public:
    ConsoleWindows(Library& library, const Clock& clock);
    ~ConsoleWindows();
    ConsoleWindows(const ConsoleWindows&) = delete;
    ConsoleWindows& operator=(const ConsoleWindows&) = delete;

    // The main window first, then the others in the order of their buttons.
    const std::vector<ConsoleModule*>& all() const { return all_; }

private:
    struct Windows;
    std::unique_ptr<Windows> windows_;
    std::vector<ConsoleModule*> all_;
};

}  // namespace iplib::console
