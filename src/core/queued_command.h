// A command waiting in a terminal's queue (or in the broadcast queue): kept as a
// structured value, so that no byte of the command text can ever be taken for a field
// separator. The one-line form with byte 250 between target and text exists only where a
// file, a log or the operator's view shows a queue entry.
#pragma once

#include <string>

namespace iplib {

// Who asked for the command: shown to the operator, never sent.
enum class CommandOrigin { Library, CustomerSoftware, Broadcast };

struct QueuedCommand {
    std::string target;  // terminal number as written ("0012", "12"), or "*"
    std::string text;    // the command text, without STX and ETX
    CommandOrigin origin = CommandOrigin::Library;

    static constexpr char ShownSeparator = static_cast<char>(250);
    // target + byte 250 + text, the form files, logs and the operator's view show.
    std::string shown() const { return target + ShownSeparator + text; }

    friend bool operator==(const QueuedCommand&, const QueuedCommand&) = default;
};

}  // namespace iplib
