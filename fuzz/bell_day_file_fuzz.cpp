// Feeds arbitrary bytes to the reading of a bells day file: the table must stay within
// its bounds whatever the counts say, and a table written and read back must read back
// the same once more (the written form is stable), never a crash.
#include "automation/bell_day_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace iplib;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bell_day_file::Reading reading = bell_day_file::parse(bytes);
    if (reading.bells.size() > bell_day_file::MaxBells) return 1;
    for (const Bell& bell : reading.bells)
        for (auto field : {Bell::Field::Time, Bell::Field::Reserved, Bell::Field::Terminal, Bell::Field::Output,
                           Bell::Field::Delay})
            if (bell[field].size() > bell_day_file::MaxValueBytes) return 1;

    const BellTable written = bell_day_file::parse(bell_day_file::format(reading.bells)).bells;
    return bell_day_file::parse(bell_day_file::format(written)).bells == written ? 0 : 1;
}
