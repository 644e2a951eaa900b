#include "app/program.h"
#include "platform/journal_stream.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

// Handles the version and configuration-check options; otherwise it runs the program, sending
// standard output line by line through the journal buffer when that output goes to the journal.
int main(int argc, char** argv) {
    const iplib::ProgramArguments arguments = iplib::readProgramArguments(argc, argv);
    if (arguments.version) {
        iplib::printVersion(std::cout);
        return 0;
    }
    if (arguments.checkConfig) return iplib::runConfigCheck(arguments.commandLine, std::cout);

    // Under systemd with standard output in the journal, each line carries its priority.
    iplib::JournalLineBuffer journalLines(*std::cout.rdbuf());
    std::streambuf* plain = nullptr;
    if (iplib::isJournalStream(std::getenv("JOURNAL_STREAM"), STDOUT_FILENO)) plain = std::cout.rdbuf(&journalLines);
    const int code = iplib::runProgram(arguments.commandLine);
    std::cout.flush();
    // The flush pushes pending output through journalLines, and the old buffer is put back before
    // journalLines is destroyed at the end of main.
    if (plain) std::cout.rdbuf(plain);
    return code;
}
