/*
 * Implements RealFileSystem with POSIX calls, using std::filesystem only for copy and list, and
 * each operation opens, works on and closes its descriptor before returning. Writes go through
 * writeAll so short writes resume; append cuts the file back when a write stops part-way.
 * writeAtomic and replace both build the new content in a temporary file beside the target and
 * rename it over the target. readLines reads in 64 KiB blocks and can hand the unread remainder to
 * countLines to report how many lines lay past its limit.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdio.h>  // renameat2
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iplib {
namespace fs = std::filesystem;

namespace {

// Writes all bytes to an open descriptor, resuming after short writes.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Lines in the bytes given, then from the descriptor's position to the end (a last line
// without an end counts too).
std::optional<std::size_t> countLines(int fd, std::string_view first, char* buf, std::size_t bufSize) {
    std::size_t count = 0;
    bool any = false;
    auto scan = [&](std::string_view bytes) {
        for (char c : bytes) {
            if (c == '\n') ++count;
            // any ends true only when the last byte scanned was not a line end, which adds the
            // unended last line: a, LF, b counts 2; a, LF counts 1; no bytes count 0.
            any = c != '\n';
        }
    };
    scan(first);
    for (;;) {
        ssize_t n = ::read(fd, buf, bufSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        scan(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    return count + (any ? 1 : 0);
}

std::string folderOf(const std::string& path) {
    auto pos = path.find_last_of('/');
    // The folder keeps its trailing slash so a name can follow it directly: /data/x.txt gives
    // /data/.
    return pos == std::string::npos ? std::string(".") : path.substr(0, pos + 1);
}

}  // namespace

std::string joinCrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
    // Iterative glob with backtracking on the last "*".
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool RealFileSystem::exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool RealFileSystem::isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> RealFileSystem::size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> RealFileSystem::modificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtime);
}

std::optional<std::string> RealFileSystem::readAll(const std::string& path, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The size is checked before reading and again while reading, since the file can grow between
    // the two.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::vector<std::string>> RealFileSystem::readLines(const std::string& path,
                                                                  LineReadLimits limits) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::string current;
    bool truncated = false;  // the current line passed maxLineBytes
    bool any = false;        // bytes seen since the last line end
    char buf[65536];
    auto endLine = [&] {
        // A line cut at maxLineBytes keeps its kept bytes as they are; only a whole line loses a
        // CR before its LF.
        if (!current.empty() && current.back() == '\r' && !truncated) current.pop_back();
        lines.push_back(std::move(current));
        current.clear();
        truncated = false;
        any = false;
    };
    // Bytes of the last buffer read that were not looked at (the line limit came first).
    std::string_view rest;
    // The loop stops once maxLines lines are kept; maxLines 0 reads nothing here and leaves the
    // whole file to the count below.
    while (lines.size() < limits.maxLines) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        ssize_t i = 0;
        for (; i < n && lines.size() < limits.maxLines; ++i) {
            char c = buf[i];
            if (c == '\n') {
                endLine();
                continue;
            }
            any = true;
            if (current.size() < limits.maxLineBytes) current += c;
            else truncated = true;
        }
        // rest points into buf and is replaced on each pass, so after the last pass it holds only
        // the bytes past the line that reached the limit.
        rest = std::string_view(buf + i, static_cast<std::size_t>(n - i));
    }
    if (any && lines.size() < limits.maxLines) {
        if (!current.empty() && current.back() == '\r' && !truncated) current.pop_back();
        lines.push_back(std::move(current));
    }
    if (limits.linesPastMax) {
        // Copied because countLines reads into the same buf that rest points into.
        const std::string restCopy(rest);
        std::optional<std::size_t> past = countLines(fd, restCopy, buf, sizeof buf);
        if (!past) {
            ::close(fd);
            return std::nullopt;
        }
        *limits.linesPastMax = *past;
    }
    ::close(fd);
    return lines;
}

bool RealFileSystem::append(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The size before writing is what a failed write is cut back to.
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        ::close(fd);
        return false;
    }
    bool ok = writeAll(fd, bytes);
    // A write that stopped part-way would leave a broken line for the next one to follow.
    if (!ok && ::ftruncate(fd, before.st_size) != 0) ok = false;  // nothing more to be done
    // A failure reported by close also makes the result false.
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool RealFileSystem::writeAtomic(const std::string& path, std::string_view bytes) {
    return replaceThroughTemporary(path, bytes, true);
}

bool RealFileSystem::replace(const std::string& path, std::string_view bytes) {
    return replaceThroughTemporary(path, bytes, false);
}

bool RealFileSystem::replaceThroughTemporary(const std::string& path, std::string_view bytes, bool toDisk) {
    // The temporary sits in the target's folder so the rename stays within one file system;
    // O_TRUNC drops whatever an earlier failed attempt left in it.
    const std::string tmp = folderOf(path) + "." + fs::path(path).filename().string() + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && (!toDisk || ::fsync(fd) == 0);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

bool RealFileSystem::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RealFileSystem::renameIfAbsent(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE an existing target fails with EEXIST and nothing moves.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;  // EEXIST among them
    // A file system without the one-step form (some network shares): a hard link also
    // refuses an existing target.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        // After the link both names lead to the file; removing the source completes the move.
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    // Neither: the check and the move are two steps, as close together as they can be.
    return !exists(to) && rename(from, to);
}

bool RealFileSystem::copy(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool RealFileSystem::remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool RealFileSystem::createFolder(const std::string& path) {
    // When mkdir fails, the result depends only on whether a folder now stands at the path, so an
    // existing folder counts as success and a file of that name does not.
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    return isFolder(path);
}

std::vector<std::string> RealFileSystem::list(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error opening or advancing the listing ends it with the names gathered so far; an entry
    // whose type cannot be read is skipped.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code tec;
        if (!it->is_regular_file(tec)) continue;
        std::string name = it->path().filename().string();
        if (matchesPattern(name, pattern)) names.push_back(std::move(name));
    }
    // std::sort on strings orders names byte by byte, so upper-case letters come before lower-case
    // ones.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace iplib
