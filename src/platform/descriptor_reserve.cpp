/*
 * Derives the reserve from the soft open-files limit and checks a new socket's descriptor number
 * against it.
 */
#include "platform/descriptor_reserve.h"

#include <sys/resource.h>

#include <algorithm>

namespace iplib {

DescriptorReserve DescriptorReserve::ofThisProcess() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return DescriptorReserve(UINT64_MAX);
    return DescriptorReserve(limit.rlim_cur);
}

// Example: a limit of 1024 gives 256, cut to 96; a limit of 40 gives 10, raised to 16; no limit
// gives 96.
DescriptorReserve::DescriptorReserve(std::uint64_t openFilesLimit)
    : limit_(openFilesLimit), reserved_(std::clamp<std::uint64_t>(openFilesLimit / 4, 16, 96)) {}

bool DescriptorReserve::allowsLinkOn(int descriptor) const {
    if (descriptor < 0) return false;
    // Descriptors 0 to `descriptor` are in use; what is left must cover the reserve.
    const std::uint64_t inUse = static_cast<std::uint64_t>(descriptor) + 1;
    return inUse < limit_ && limit_ - inUse >= reserved_;
}

}  // namespace iplib
