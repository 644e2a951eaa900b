// Feeds arbitrary bytes as the terminal list file TCPIP.CFG of a configuration folder on a
// temporary root. Loading it must stay within the list's bounds; the list the library then
// saves must read back as it was saved: the settings before the terminal lines, one line
// per terminal that is written, and every terminal line whose state text starts its
// fourth field (the form every line the library writes has) exactly as it stood. Saved
// once more, the file is the same byte for byte.
#include "core/logs.h"
#include "core/operator.h"
#include "core/terminal_list_file.h"
#include "core/terminal_registry.h"
#include "core/text.h"
#include "platform/clock.h"
#include "support/faulty_file_system.h"
#include "support/temp_folder.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {


// A line whose first "=" opens its fourth field keeps its fields through a save and a load.
bool stateTextInFourthField(const std::string& line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    std::size_t commas = 0;
    for (std::size_t i = 0; i < equals; ++i) commas += line[i] == ',';
    return commas == 3;
}

struct ListFolder {
    iplib::testing::TempFolder root;
    iplib::ManualClock clock;
    iplib::testing::FaultyFileSystem files;
    iplib::Operator op;
    iplib::TerminalRegistry registry{clock};
    iplib::Logs logs{files, clock, op, registry};
    iplib::TerminalListFile list{files, registry, logs};

    ListFolder() {
        files.keepWritesWithin(root.path());
        list.setConfigFolder(root.path());
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (std::size_t s = 0; s < registry.count(); ++s) out.push_back(registry.line(static_cast<int>(s)));
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ListFolder folder;
    auto& list = folder.list;
    folder.root.write("TCPIP.CFG", std::string(reinterpret_cast<const char*>(data), size));
    list.autoConfig() = {};
    FUZZ_CHECK(list.load());
    auto& registry = folder.registry;
    FUZZ_CHECK(registry.count() <= iplib::TerminalListFile::MaxTerminalLines);
    if (list.autoConfig().autoIp) FUZZ_CHECK(registry.empty());

    const iplib::AutoConfigSettings settings = list.autoConfig();
    std::vector<std::string> written;
    for (std::size_t s = 0; s < registry.count(); ++s) {
        const int slot = static_cast<int>(s);
        FUZZ_CHECK(registry.line(slot).size() <= 2 * iplib::TerminalListFile::MaxLineBytes + 64);
        if (!registry.isInternet(slot)) written.push_back(registry.line(slot));
    }

    FUZZ_CHECK(list.save());
    const std::string saved = folder.root.read("TCPIP.CFG");
    FUZZ_CHECK(list.load());
    FUZZ_CHECK(list.autoConfig().keptNumber == settings.keptNumber);
    FUZZ_CHECK(list.autoConfig().selectors == settings.selectors);
    FUZZ_CHECK(list.autoConfig().autoIp == settings.autoIp);
    const std::vector<std::string> readBack = folder.lines();
    FUZZ_CHECK(readBack.size() == written.size());
    bool allKept = true;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (!stateTextInFourthField(written[i])) {
            allKept = false;
            continue;
        }
        FUZZ_CHECK(readBack[i] == written[i]);
    }
    if (!allKept) return 0;
    FUZZ_CHECK(list.save());
    FUZZ_CHECK(folder.root.read("TCPIP.CFG") == saved);
    return 0;
}
