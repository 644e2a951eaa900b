// Terminal links may not take the process's last file descriptors. The library opens its
// files for a moment at a time (link files, spool, logs, settings), holds some for the
// syncs of durable ACKs and accepts console connections; when links fill the descriptor
// table, every one of those fails, and the records of the links it has could no longer
// be stored. So a new link is refused while fewer than a reserve of descriptors would be
// left, and reported like any other failed connection (10024, "Too many open files").
//
// The check costs nothing: the system gives a new socket the lowest free descriptor, so
// a socket numbered n means descriptors 0 to n are all in use.
#pragma once

#include <cstdint>

namespace iplib {

class DescriptorReserve {
public:
    // With the open-files limit of this process as it stands (RLIMIT_NOFILE, soft).
    static DescriptorReserve ofThisProcess();

    explicit DescriptorReserve(std::uint64_t openFilesLimit);

    // A quarter of the limit, at least 16 and at most 96 (the console's 64 connections
    // and the files of a busy tick).
    std::uint64_t reserved() const { return reserved_; }
    std::uint64_t limit() const { return limit_; }

    // Whether a link may keep the socket the system just gave it this descriptor.
    bool allowsLinkOn(int descriptor) const;

private:
    std::uint64_t limit_;
    std::uint64_t reserved_;
};

}  // namespace iplib
