/*
 * Maps path texts under a drive root and splits a folder into the chain of folders to create.
 * Backslashes become "/", drive-letter paths are placed under the root, and folder texts always
 * end with "/".
 */
#include "platform/paths.h"

#include <cstdlib>
#include <unistd.h>

namespace iplib {

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::vector<std::string> folderWithParents(const std::string& folder) {
    std::vector<std::string> folders;
    // An absolute path starts at the top.
    std::string path(!folder.empty() && folder.front() == '/' ? 1 : 0, '/');
    std::size_t at = 0;
    while (at < folder.size()) {
        const std::size_t slash = folder.find('/', at);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        // An empty segment, from a repeated or trailing slash, adds nothing.
        if (end > at) {
            path.append(folder, at, end - at);
            path += '/';
            folders.push_back(path);
        }
        at = end + 1;
    }
    return folders;
}

DrivePaths::DrivePaths(std::string root) : root_(withTrailingSlash(std::move(root))) {}

std::string DrivePaths::defaultRoot() {
    // Each variable is used only when it is set and not empty; otherwise the next choice is tried.
    if (const char* r = std::getenv("IPLIB_ROOT"); r && *r) return r;
    if (::geteuid() == 0) return "/var/lib/iplib";
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/iplib";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/iplib";
    return "/tmp/iplib";
}

std::string DrivePaths::toLocal(const std::string& text) const {
    std::string t = text;
    for (char& c : t)
        if (c == '\\') c = '/';
    // Any single ASCII letter followed by a colon is a drive. For example, "D:\DATA\" becomes
    // "D:/DATA/" and then root + "DATA/".
    if (t.size() >= 2 && t[1] == ':' &&
        ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))) {
        std::string rest = t.substr(2);
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        return root_ + rest;
    }
    if (!t.empty() && t.front() == '/') return t;
    return root_ + t;
}

std::string DrivePaths::toLocalFolder(const std::string& text) const {
    return withTrailingSlash(toLocal(text));
}

}  // namespace iplib
