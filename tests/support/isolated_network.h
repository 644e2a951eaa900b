// Running test cases inside a network namespace of their own, without interfaces: only
// there may a test hand an address outside 127.0.0.0/8 to a real socket, since nothing
// can leave it. A case of the normal run re-executes its own binary under
// "unshare -rn" (falling back to "unshare -n" for root) with a filter naming the cases
// to run there. Those cases are disabled (their suite's name starts with DISABLED_) so
// that the normal run leaves them out; the re-executed run includes disabled cases.
#pragma once

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace iplib::testing {

// True when the network namespace of this process has no interface but the loopback one.
inline bool onlyLoopbackInterface() {
    struct if_nameindex* interfaces = ::if_nameindex();
    if (!interfaces) return false;
    bool onlyLoopback = true;
    for (const struct if_nameindex* i = interfaces; i->if_index != 0; ++i)
        if (std::strcmp(i->if_name, "lo") != 0) onlyLoopback = false;
    ::if_freenameindex(interfaces);
    return onlyLoopback;
}

// A new namespace starts with its loopback interface down; 127.x needs it up.
inline bool bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up && !(request.ifr_flags & IFF_UP)) {
        request.ifr_flags |= IFF_UP;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

struct IsolatedRun {
    bool permitted = false;  // false: this machine does not let us make a namespace
    int exitStatus = -1;
    std::string output;
};

// Runs this test binary again, inside a namespace without interfaces, with the filter.
inline IsolatedRun runInIsolatedNetwork(const std::string& gtestFilter) {
    IsolatedRun run;
    std::array<char, 4096> self{};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return run;
    const std::string binary(self.data(), static_cast<std::size_t>(length));
    for (const char* flags : {"-rn", "-n"}) {
        const std::string probe = std::string("unshare ") + flags + " true >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) continue;
        run.permitted = true;
        const std::string command = std::string("unshare ") + flags + " '" + binary +
                                    "' --gtest_also_run_disabled_tests --gtest_filter='" + gtestFilter + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return run;
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
    return run;
}

}  // namespace iplib::testing
