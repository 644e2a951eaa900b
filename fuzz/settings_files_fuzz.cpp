// Feeds arbitrary bytes as the general settings file SETUP.CFG and the bells' break file
// LIB_PAUSE.TXT of a configuration folder on a temporary root: the first byte says where
// the first file ends and the second begins. The settings read must stay within their
// bounds (answer timeout 3 and up, texts no longer than a line may be, a template folder
// that exists); the settings the library saves must read back as they were saved. The
// break file is never written by the library: its five values are checked for bounds.
#include "core/settings.h"
#include "core/text.h"
#include "platform/paths.h"
#include "support/faulty_file_system.h"
#include "support/temp_folder.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {


constexpr std::size_t MaxLineBytes = 4096;

struct SettingsFolder {
    iplib::testing::TempFolder root;
    iplib::testing::FaultyFileSystem files;
    iplib::DrivePaths paths{root.path()};
    iplib::SettingsFile file{files, paths};

    SettingsFolder() {
        files.keepWritesWithin(root.path());
        file.setConfigFolder(root.path());
    }
};

bool sameSettings(const iplib::GeneralSettings& a, const iplib::GeneralSettings& b) {
    return a.answerTimeout == b.answerTimeout && a.fingerprintSync == b.fingerprintSync &&
           a.fingerprintPassword == b.fingerprintPassword && a.fingerprintLogin == b.fingerprintLogin &&
           a.callInPort == b.callInPort && a.templateFolder == b.templateFolder && a.internetCloud == b.internetCloud;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SettingsFolder folder;
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = bytes.size() * data[0] / 255;
    folder.root.write("SETUP.CFG", bytes.substr(0, split));
    folder.root.write("LIB_PAUSE.TXT", bytes.substr(split));

    iplib::GeneralSettings settings;
    iplib::PauseSettings pause;
    folder.file.load(settings, pause);
    FUZZ_CHECK(settings.answerTimeout >= 3);
    for (const std::string* text : {&settings.fingerprintPassword, &settings.fingerprintLogin, &settings.callInPort,
                                    &settings.templateFolder})
        FUZZ_CHECK(text->size() <= MaxLineBytes);
    FUZZ_CHECK(settings.templateFolder == folder.root.path() ||
          folder.files.isFolder(folder.paths.toLocalFolder(iplib::text::trim(settings.templateFolder))));
    FUZZ_CHECK(pause.present);
    for (const std::string* value : {&pause.terminal, &pause.bell, &pause.delay1, &pause.pause, &pause.delay2})
        FUZZ_CHECK(value->size() <= MaxLineBytes);

    FUZZ_CHECK(folder.file.save(settings));
    iplib::GeneralSettings readBack;
    iplib::PauseSettings pauseAgain;
    folder.file.load(readBack, pauseAgain);
    FUZZ_CHECK(sameSettings(readBack, settings));
    return 0;
}
