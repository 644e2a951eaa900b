// The program: one event loop on the main thread, the real clock, files and sockets, and
// the timers that drive one Library (the 1 ms main cycle and link-file poll, the
// connection timer, the service-detection timer), plus SIGTERM/SIGINT, which run the
// same shutdown as closing the main window. Under a service manager it reports ready,
// alive (watchdog) and stopping, and marks its output lines with their priority when
// that output is the journal.
#pragma once

#include <iosfwd>
#include <string>

namespace iplib {

// The program's own long options, taken out of the arguments; the library's options are
// read from what is left, so these never set one of them.
struct ProgramArguments {
    bool version = false;      // "--version": print the version and end
    bool checkConfig = false;  // "--check-config": check the configuration and end
    std::string commandLine;   // the other arguments, joined by blanks
};
ProgramArguments readProgramArguments(int argc, const char* const* argv);

// "iplib <version>" and the library's title.
void printVersion(std::ostream& out);

// Checks the configuration a start with this command line would use, prints the report;
// the exit code: 1 when an error was found, else 0.
int runConfigCheck(const std::string& commandLine, std::ostream& out);

// Runs the library with this command line until it is stopped; the process exit code.
int runProgram(const std::string& commandLine);

}  // namespace iplib
