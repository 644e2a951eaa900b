// A small tmpfs mounted on a folder of a test, for faults a real file system gives: a
// full disk (a tmpfs of a few pages) and a read-only folder (the same tmpfs remounted
// read-only). Mounting needs root (CAP_SYS_ADMIN); a test first asks whether it may
// (mountRefusal) and skips with that reason when not.
//
// The mount goes with the object, whichever way the test ends (a failed assertion
// returns early): a lazy unmount, so a file the program under test still holds open
// does not keep it mounted.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace iplib::test {

class ScratchMount {
public:
    // Mounts a tmpfs of `bytes` on `folder` (made when missing). See mounted()/error().
    ScratchMount(const std::string& folder, std::size_t bytes) : folder_(folder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
        else error_ = "mount tmpfs on " + folder_ + ": " + std::strerror(errno);
    }
    ~ScratchMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

    // From now on nothing can be written under the folder, by root either.
    bool makeReadOnly() {
        if (!mounted_) return false;
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0)
            return true;
        error_ = "remount read-only " + folder_ + ": " + std::strerror(errno);
        return false;
    }

    // Fills the file system with one file until only about `leaveBytes` are left (page
    // granularity); returns the filler's path, whose removal gives the space back.
    std::string fill(std::size_t leaveBytes) {
        const std::string filler = folder_ + "/.filler";
        std::ofstream out(filler, std::ios::binary | std::ios::trunc);
        const std::string block(4096, 'F');
        const std::size_t total = freeBytes();
        for (std::size_t written = 0; written + leaveBytes + block.size() <= total; written += block.size())
            if (!out.write(block.data(), static_cast<std::streamsize>(block.size()))) break;
        out.close();
        return filler;
    }

    std::size_t freeBytes() const {
        std::error_code ignored;
        return static_cast<std::size_t>(std::filesystem::space(folder_, ignored).available);
    }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

// Why this test cannot mount a scratch file system here, or "" when it can: a probe
// mount of one page on a folder of its own, undone at once.
inline std::string mountRefusal(const std::string& probeFolder) {
    if (::geteuid() != 0) return "mounting a tmpfs needs root";
    ScratchMount probe(probeFolder, 4096);
    return probe.mounted() ? std::string() : probe.error();
}

}  // namespace iplib::test
