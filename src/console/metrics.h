// The library's figures in the Prometheus text format, for monitoring.
#pragma once

#include "app/library.h"

#include <string>

namespace iplib::console {

struct ConsoleFigures {
    double eventLoopLagSeconds = 0;  // the latest lateness of the event thread's heartbeat
    std::size_t consoleConnections = 0;
};

std::string prometheusText(Library& library, const ConsoleFigures& console);

}  // namespace iplib::console
