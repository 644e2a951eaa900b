// Feeds arbitrary bytes to the cutting of inotify event buffers: it must never read past
// the buffer, whatever lengths the records claim.
#include "platform/folder_watch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto events = iplib::parseFolderEvents(reinterpret_cast<const char*>(data), size);
    std::size_t names = 0;
    for (const auto& event : events) names += event.name.size();
    return names > size ? 1 : 0;  // a name is always made of bytes of the buffer
}
