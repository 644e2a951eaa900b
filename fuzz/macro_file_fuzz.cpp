// Feeds arbitrary bytes to the reading of a macro file: the content, the commands to send
// and the association entry of its terminals line must stay within their bounds, never a
// crash.
#include "exchange/macro_file.h"
#include "file_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto lines = iplib::fuzzing::fileLines(bytes);
    const iplib::MacroContent content = iplib::macro_file::parse(lines);
    if (content.commands.size() > iplib::macro_file::MaxCommandLines) return 1;
    const auto commands = iplib::macro_file::sendable(content.commands);
    if (commands.size() > content.commands.size()) return 1;
    for (const auto& c : commands)
        if (c.empty()) return 1;

    const std::string entry = iplib::macro_file::associationEntry(content.terminals);
    const auto fields = iplib::macro_file::associationFields(entry);
    // A field takes at least one byte and its comma.
    if (fields.size() > (content.terminals.size() + 1) / 2) return 1;
    for (const auto& f : fields)
        if (f != "*" && f.size() < 4) return 1;
    return 0;
}
