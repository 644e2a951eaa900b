/*
 * Chooses the configuration folder from the start options. On a first run in the default folder,
 * it also creates the folder and copies the old configuration files in.
 */
#include "core/config_folder.h"

#include "core/text.h"

namespace iplib {

bool isMigratedFileName(const std::string& name) {
    // The second name part is the text between the first and second dots, upper-cased: "tcpip.cfg"
    // gives "CFG" and "A.1.bak" gives "1"; a name without a dot is never copied.
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    const std::size_t next = name.find('.', dot + 1);
    const std::string part = text::toUpper(name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1));
    static const char* const kept[] = {"CFG", "1", "2", "3", "4", "5", "6", "7", "VSK", "MAC", "DAT"};
    for (const char* k : kept)
        if (part == k) return true;
    return false;
}

std::string configFolderFor(const StartOptions& options, const DrivePaths& paths, const std::string& programFolder) {
    if (options.currentFolder) return paths.toLocalFolder(*options.currentFolder);
    if (options.currentFolderUnclosed) return withTrailingSlash(programFolder);
    return paths.toLocalFolder("C:\\VESKAL.CFG\\TCP_LIB_IP\\");
}

ConfigFolderChoice settleConfigFolder(const StartOptions& options, const DrivePaths& paths,
                                      const std::string& programFolder, FileSystem& files) {
    ConfigFolderChoice choice;
    choice.folder = configFolderFor(options, paths, programFolder);
    // A folder chosen by option is used as it is, neither created nor filled.
    if (options.currentFolder || options.currentFolderUnclosed) return choice;
    // An existing TCPIP.CFG means the folder is already set up, so there is no first run.
    if (files.exists(choice.folder + "TCPIP.CFG")) return choice;

    choice.firstRun = true;
    for (const auto& folder : folderWithParents(choice.folder)) {
        // Creation stops at the first folder that fails, which is named; the copy below still
        // runs.
        if (!files.createFolder(folder)) {
            choice.notCreated = folder;
            break;
        }
    }
    for (const auto& name : files.list(programFolder, "*.*")) {
        if (!isMigratedFileName(name)) continue;
        // A copy that fails is left out of copied, with nothing else reported.
        if (files.copy(withTrailingSlash(programFolder) + name, choice.folder + name)) choice.copied.push_back(name);
    }
    return choice;
}

}  // namespace iplib
