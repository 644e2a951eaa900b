/*
 * Detects whether a file descriptor is the journal stream and prefixes each line with a syslog
 * priority. JournalLineBuffer collects characters until a newline or MaxLineBytes. It then writes
 * "<priority>line\n" to the target buffer and flushes it.
 */
#include "platform/journal_stream.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace iplib {

bool isJournalStream(const char* journalStream, int fd) {
    if (!journalStream) return false;
    const std::string text = journalStream;
    const auto colon = text.find(':');
    // Needs text on both sides of one colon: "12:34" passes, but ":34" and "12:" do not.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    char* end = nullptr;
    const unsigned long long device = std::strtoull(text.c_str(), &end, 10);
    // The device number must take up every character up to the colon, so "12x:34" is refused.
    if (end != text.c_str() + colon) return false;
    const char* inodeText = text.c_str() + colon + 1;
    const unsigned long long inode = std::strtoull(inodeText, &end, 10);
    if (*end != '\0') return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // Both numbers must match the descriptor's own device and inode.
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

int journalPriority(std::string_view line) {
    if (line.starts_with("[error")) return 3;
    if (line.starts_with("[guard]") || line.starts_with("[message]")) return 4;
    return 6;
}

JournalLineBuffer::int_type JournalLineBuffer::overflow(int_type c) {
    // Writing EOF adds nothing and still reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    put(traits_type::to_char_type(c));
    return c;
}

std::streamsize JournalLineBuffer::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) put(s[i]);
    return n;
}

// A partial line waits for its end: a prefix in the middle of a line would split it.
int JournalLineBuffer::sync() { return target_.pubsync(); }

void JournalLineBuffer::put(char c) {
    if (c == '\n') {
        emitLine();
        return;
    }
    line_.push_back(c);
    // A long line is passed on in pieces of MaxLineBytes characters, each one a line of its own.
    if (line_.size() >= MaxLineBytes) emitLine();
}

void JournalLineBuffer::emitLine() {
    // For example, "[error] disk full" becomes "<3>[error] disk full\n".
    const std::string out = "<" + std::to_string(journalPriority(line_)) + ">" + line_ + "\n";
    target_.sputn(out.data(), static_cast<std::streamsize>(out.size()));
    target_.pubsync();
    line_.clear();
}

}  // namespace iplib
