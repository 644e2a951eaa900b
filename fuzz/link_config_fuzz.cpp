// Feeds arbitrary bytes as LINK.CFG, the link folder setting of a configuration folder on
// a temporary root (writes outside the root are refused, whatever folder the file names).
// Starting the link files on it must give a link folder (ending with "/"), within the bound
// of a line; the setting the library saves must give the same link folder when read again,
// and saving that gives the same file.
#include "core/logs.h"
#include "core/operator.h"
#include "core/terminal_registry.h"
#include "exchange/link_files.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/faulty_file_system.h"
#include "support/temp_folder.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {


struct LinkFolderSetting {
    iplib::testing::TempFolder root;
    iplib::ManualClock clock;
    iplib::testing::FaultyFileSystem files;
    iplib::DrivePaths paths{root.path()};
    iplib::Operator op;
    iplib::TerminalRegistry registry{clock};
    iplib::Logs logs{files, clock, op, registry};

    LinkFolderSetting() { files.keepWritesWithin(root.path()); }

    std::string start() {
        iplib::LinkFiles linkFiles{files, clock, logs, paths};
        linkFiles.setConfigFolder(root.path());
        linkFiles.start();
        const std::string folder = linkFiles.linkFolder();
        FUZZ_CHECK(linkFiles.saveConfiguration());
        return folder;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LinkFolderSetting setting;
    setting.root.write("LINK.CFG", std::string(reinterpret_cast<const char*>(data), size));
    const std::string folder = setting.start();
    FUZZ_CHECK(!folder.empty() && folder.back() == '/');
    FUZZ_CHECK(folder.size() <= setting.root.path().size() + size + 1);
    const std::string saved = setting.root.read("LINK.CFG");
    FUZZ_CHECK(setting.start() == folder);
    FUZZ_CHECK(setting.root.read("LINK.CFG") == saved);
    return 0;
}
