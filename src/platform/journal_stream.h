// Lines for the journal. When the service manager connects standard output to the
// journal, it says so in JOURNAL_STREAM ("device:inode" of that stream); each line then
// starts with its syslog priority ("<3>" error, "<4>" warning, "<6>" information), so
// that "journalctl -p err" shows the errors. Elsewhere lines stay as they are.
#pragma once

#include "core/limits.h"
#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace iplib {

// Whether the open file fd is the stream JOURNAL_STREAM names (null or malformed: no).
bool isJournalStream(const char* journalStream, int fd);

// The priority of one line of the program's output, read from its leading tag:
// "[error..." 3, "[guard]" and "[message]" 4, anything else 6.
int journalPriority(std::string_view line);

// Passes whole lines to another buffer, each with its priority in front. A line longer
// than MaxLineBytes is passed on in pieces, each a line of its own.
class JournalLineBuffer : public std::streambuf {
public:
    static constexpr std::size_t MaxLineBytes = limits::JournalLineBytes;
    explicit JournalLineBuffer(std::streambuf& target) : target_(target) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void put(char c);
    void emitLine();

    std::streambuf& target_;
    std::string line_;
};

}  // namespace iplib
